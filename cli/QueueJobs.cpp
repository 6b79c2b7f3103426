/*
 * Turns a queued job into the argument list of a "send" call and has the command-line parser judge
 * it. The kind selects the options that count; fields, subject and body are matched against them
 * in that order, and the first mismatch ends the work with a refusal. Secrets travel beside the
 * arguments in a map, never inside them.
 */
#include "QueueJobs.h"

namespace mero::cli {

namespace {

constexpr std::string_view kFileSuffix = "-file";

} // namespace

std::string SecretFieldName(const std::string& option)
{
    return option.size() > kFileSuffix.size() && option.ends_with(kFileSuffix)
               ? option.substr(0, option.size() - kFileSuffix.size())
               : option;
}

QStringList SendArgumentsOf(const gateway::JobRequest& job, std::map<std::string, std::string>& secrets,
                            std::string& refusal)
{
    const std::string kind(gateway::KindWord(job.kind));
    const std::vector<SendOptionForm> options = SendPageOptions(kind);
    auto takes = [&](const std::string& name) {
        for (const SendOptionForm& form : options) {
            if (form.name == name)
                return true;
        }
        return false;
    };
    QStringList arguments = {QStringLiteral("send"), QString::fromStdString(kind)};
    for (const auto& [name, value] : job.fields) {
        const SendOptionForm* form = nullptr;
        for (const SendOptionForm& candidate : options) {
            // These three are filled from the job's subject and body further down, so a field with
            // such a name is refused as unknown.
            const bool body =
                candidate.name == "subject" || candidate.name == "text" || candidate.name == "file";
            // A secret goes by its short name only: the field "password" finds the option
            // "password-file".
            if (!body && (candidate.secretFile ? SecretFieldName(candidate.name) : candidate.name) == name)
                form = &candidate;
        }
        if (!form) {
            refusal = "\"" + kind + "\" has no field \"" + name + "\"";
            return {};
        }
        const QString option = QStringLiteral("--") + QString::fromStdString(form->name);
        if (!form->takesValue) {
            if (!value.empty()) {
                refusal = "the field \"" + name + "\" is a flag and takes no value";
                return {};
            }
            arguments << option;
        } else if (form->secretFile) {
            // Keyed by the option's full name, which is how the parser looks it up; the argument
            // itself carries only a placeholder.
            secrets[form->name] = value;
            arguments << option + QStringLiteral("=(secret)");
        } else {
            arguments << option + QLatin1Char('=') + QString::fromStdString(value);
        }
    }
    if (job.subject) {
        if (!takes("subject")) {
            refusal = "\"" + kind + "\" takes no subject";
            return {};
        }
        arguments << QStringLiteral("--subject=") + QString::fromStdString(*job.subject);
    }
    // Passed even when the body is empty, since without a body option the parser would turn to
    // standard input.
    if (takes("text")) {
        arguments << QStringLiteral("--text=") + QString::fromStdString(job.body);
    } else if (!job.body.empty()) {
        refusal = "\"" + kind + "\" takes no message text";
        return {};
    }
    return arguments;
}

Parsed ParseJob(const gateway::JobRequest& job)
{
    std::map<std::string, std::string> secrets;
    std::string refusal;
    const QStringList arguments = SendArgumentsOf(job, secrets, refusal);
    // The refusal text decides, not the empty list; secrets may already hold entries by then.
    if (!refusal.empty()) {
        Parsed parsed;
        parsed.outcome = Parsed::Refused;
        parsed.message = refusal;
        return parsed;
    }
    return ParseSendArguments(arguments, secrets);
}

} // namespace mero::cli
