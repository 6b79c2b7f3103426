/*
 * Runs merocli's "queue" commands, which add a job, list jobs, show one, cancel it or put it back.
 * The arguments are parsed and checked completely before the queue is opened, so a mistake in them
 * does not touch the database. Helpers report a problem by throwing a refusal, which the run turns
 * either into a usage message or into an error in the report. A new job is held to the rules of
 * "send" twice, first as options and then as the finished job. Successful commands fill report
 * sections, which the printer writes as text or JSON.
 */
#include "QueueCommands.h"

#include "Printer.h"
#include "Queue.h"
#include "QueueJobs.h"
#include "Request.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <set>
#include <unistd.h>

namespace mero::cli {

namespace {

using namespace mero::gateway;

// The kinds whose send options AddOptions gathers; a kind missing here could lack options that
// "queue add" looks up for it.
const char* const kKinds[] = {"sms", "express", "fax", "email", "pop3"};
// What a message text read here holds at most, as for "send".
constexpr qint64 kMaxTextBytes = 1024 * 1024;
// The limit for a file that holds a password.
constexpr qint64 kMaxSecretBytes = 4096;

// What Refuse throws and Run catches. The status also selects how it is told: esUsage prints the
// usage text, any other becomes an error of the report.
struct Refusal
{
    std::string message;
    ExitStatus status = esUsage;
};

// Does not return, which is why TimeOption can end with a call to it and code after a failed check
// can rely on the value.
[[noreturn]] void Refuse(std::string message, ExitStatus status = esUsage)
{
    throw Refusal{std::move(message), status};
}

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Times are shown in UTC with milliseconds; an invalid one, for something that has not happened,
// gives an empty text.
std::string Time(const QDateTime& at)
{
    return at.isValid() ? Utf8(at.toUTC().toString(Qt::ISODateWithMs)) : std::string();
}

// A time given as ISO 8601 ("2026-12-31T23:00:00Z"; without a zone, local
// time) or as seconds from now ("+600").
QDateTime TimeOption(const QString& value, const char* what)
{
    if (value.startsWith(QLatin1Char('+'))) {
        bool ok = false;
        const qint64 seconds = value.mid(1).toLongLong(&ok);
        // Ten years of 365 days, 315360000 seconds, is the most that may be given. Anything
        // beyond, negative or not a number drops through to the refusal at the end.
        if (ok && seconds >= 0 && seconds <= 10LL * 365 * 24 * 3600)
            return QDateTime::currentDateTimeUtc().addSecs(seconds);
    } else {
        const QDateTime at = QDateTime::fromString(value, Qt::ISODate);
        if (at.isValid())
            return at.toUTC();
    }
    Refuse(std::string("--") + what + " \"" + Utf8(value) +
           "\" is neither a time such as 2026-12-31T23:00:00Z nor +SECONDS from now");
}

// Unlike DecimalNumber this accepts a sign, which the priority needs: "-5" is valid there.
// Overflow clears ok and is refused like any other bad value.
int NumberOption(const QString& value, int low, int high, const char* what)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < low || number > high)
        Refuse(std::string("--") + what + " \"" + Utf8(value) + "\" is not a whole number from " +
               std::to_string(low) + " to " + std::to_string(high));
    return number;
}

QByteArray ReadAll(QFile& file, qint64 limit, const std::string& what)
{
    // One byte more than allowed is requested, so an input of exactly limit bytes passes and a
    // longer one is noticed without reading all of it.
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        Refuse(what + " holds more than " + std::to_string(limit) + " bytes");
    return bytes;
}

QByteArray ReadNamed(const QString& path, qint64 limit, const std::string& what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Refuse(what + " \"" + Utf8(path) + "\": " + Utf8(file.errorString()));
    return ReadAll(file, limit, what);
}

// Declares the options of all queue commands and of all kinds together, since the parser must know
// them before the command is known. OnlyThese later refuses those that do not belong to the
// command given.
void AddOptions(QCommandLineParser& parser)
{
    auto flag = [&](const QStringList& names) { parser.addOption(QCommandLineOption(names)); };
    auto value = [&](const QStringList& names) {
        parser.addOption(QCommandLineOption(names, QString(), QStringLiteral("VALUE")));
    };
    flag({QStringLiteral("j"), QStringLiteral("json")});
    flag({QStringLiteral("show-secrets")});
    value({QStringLiteral("database")});
    value({QStringLiteral("key")});
    value({QStringLiteral("pool")});
    value({QStringLiteral("d"), QStringLiteral("device")});
    value({QStringLiteral("priority")});
    value({QStringLiteral("not-before")});
    value({QStringLiteral("expires")});
    value({QStringLiteral("attempts")});
    value({QStringLiteral("state")});
    std::set<std::string> seen;
    for (const char* kind : kKinds) {
        for (const SendOptionForm& option : SendPageOptions(kind)) {
            // Kinds share option names, and the parser takes a name only once. The first kind that
            // has the option decides whether it takes a value.
            if (!seen.insert(option.name).second)
                continue;
            if (option.takesValue)
                value({QString::fromStdString(option.name)});
            else
                flag({QString::fromStdString(option.name)});
        }
    }
}

void OnlyThese(const QCommandLineParser& parser, std::set<std::string> allowed, const std::string& command)
{
    // These apply to every queue command. The set is a copy, so the caller's own is not changed.
    allowed.insert({"json", "j", "database", "show-secrets"});
    // The names come back as they were typed, so an option with a short form must be allowed under
    // both names, such as "d" and "device".
    for (const QString& name : parser.optionNames()) {
        if (!allowed.count(Utf8(name)))
            Refuse("option --" + Utf8(name) + " does not apply to \"" + command + "\"");
    }
}

// The value of an option that may be given once: none when absent, a refusal when repeated. An
// empty value counts as given, and callers that cannot use one check for it.
std::optional<QString> Single(const QCommandLineParser& parser, const char* name)
{
    // Values given under an option's other name are included, so "-d A --device B" counts as two.
    const QStringList values = parser.values(QString::fromLatin1(name));
    if (values.size() > 1)
        Refuse(std::string("option --") + name + " is given " + std::to_string(values.size()) + " times");
    if (values.isEmpty())
        return std::nullopt;
    return values.front();
}

qint64 JobId(const QStringList& rest, const std::string& command)
{
    if (rest.size() != 1)
        Refuse("\"" + command + "\" needs one job id");
    bool ok = false;
    const qint64 id = rest.front().toLongLong(&ok);
    // Zero and negative numbers are refused here, before the database is asked.
    if (!ok || id <= 0)
        Refuse("\"" + command + "\": \"" + Utf8(rest.front()) + "\" is no job id");
    return id;
}

// A job read from the command line: the send options of its kind, checked
// by send's own rules.
JobRequest JobFromOptions(const QCommandLineParser& parser, const QStringList& rest)
{
    if (rest.isEmpty())
        Refuse("\"queue add\" needs the kind: sms, express, fax, email or pop3");
    const std::string kind = Utf8(rest.front());
    const std::optional<JobKind> jobKind = KindFromWord(kind);
    if (!jobKind)
        Refuse("\"queue add\" has no kind \"" + kind + "\"; the kinds are sms, express, fax, email and pop3");
    if (rest.size() > 1)
        Refuse("\"queue add " + kind + "\" takes no further argument, not \"" + Utf8(rest[1]) + "\"");
    const std::vector<SendOptionForm> options = SendPageOptions(kind);
    std::set<std::string> allowed = {"key",      "pool",       "d",       "device",
                                     "priority", "not-before", "expires", "attempts"};
    // Whether this kind carries a message text, recognised by its having a "text" option.
    bool body = false;
    for (const SendOptionForm& option : options) {
        allowed.insert(option.name);
        body = body || option.name == "text";
    }
    OnlyThese(parser, allowed, "queue add " + kind);

    JobRequest job;
    // Rebuilds the command line that "send" would have been given, so that its parser applies its
    // rules to the options.
    job.kind = *jobKind;
    // send's own check first, with the files and texts as given.
    QStringList send = {QStringLiteral("send"), QString::fromStdString(kind)};
    for (const SendOptionForm& option : options) {
        const QString name = QString::fromStdString(option.name);
        if (!parser.isSet(name))
            continue;
        if (!option.takesValue) {
            send << QStringLiteral("--") + name;
            continue;
        }
        // All values of a repeated option are passed on, so that send's check sees the repetition.
        // Joined by "=", a value starting with "-" is not taken for an option.
        for (const QString& value : parser.values(name))
            send << QStringLiteral("--") + name + QLatin1Char('=') + value;
    }
    QString stdinText;
    // Standard input is read only when neither --text nor --file is given; a kind without a
    // message text leaves it alone.
    const bool fromStdin =
        body && !parser.isSet(QStringLiteral("text")) && !parser.isSet(QStringLiteral("file"));
    if (fromStdin) {
        // At a terminal the program would seem to hang while waiting for input, so it asks for the
        // text instead.
        if (isatty(STDIN_FILENO))
            Refuse("\"queue add " + kind +
                   "\" needs the message text: give --text or --file, or pass it on standard input");
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            Refuse("standard input: " + Utf8(input.errorString()));
        const QByteArray bytes = ReadAll(input, kMaxTextBytes, "standard input");
        // An empty input more likely comes from a failed command in a pipe than from a wish to
        // send nothing; that has to be said with --text "".
        if (bytes.isEmpty())
            Refuse("standard input is empty: there is no message text to send (give --text \"\" for none)");
        stdinText = QString::fromUtf8(bytes);
        // The text that was read joins the check as if it had been given with --text.
        send << QStringLiteral("--text=") + stdinText;
    }
    const Parsed checked = ParseCommandLine(send);
    if (checked.outcome != Parsed::Run)
        Refuse(checked.message);

    // The job's fields: the values as given, the secrets read from their files.
    for (const SendOptionForm& option : options) {
        const QString name = QString::fromStdString(option.name);
        // These three have their own places in the job, the body and the subject, and are filled
        // in below.
        if (option.name == "text" || option.name == "file" || option.name == "subject" || !parser.isSet(name))
            continue;
        if (!option.takesValue) {
            // For a flag the presence of the key is what counts, so its value stays empty.
            job.fields[option.name] = {};
        } else if (option.secretFile) {
            QString secret = QString::fromUtf8(
                ReadNamed(*Single(parser, option.name.c_str()), kMaxSecretBytes, "--" + option.name));
            // Only the first line is the secret: a file with "abc", CR, LF and more gives "abc".
            // Without a line feed indexOf returns -1, and left then keeps the whole text.
            secret = secret.left(secret.indexOf(QLatin1Char('\n')));
            if (secret.endsWith(QLatin1Char('\r')))
                secret.chop(1);
            // The job holds the secret itself under a name of its own, not the path of the file.
            job.fields[SecretFieldName(option.name)] = Utf8(secret);
        } else {
            job.fields[option.name] = Utf8(*Single(parser, option.name.c_str()));
        }
    }
    if (const std::optional<QString> subject = Single(parser, "subject"))
        job.subject = Utf8(*subject);
    // --text comes first, then --file, then standard input. The file's bytes are stored as they
    // are, without conversion.
    if (body) {
        if (const std::optional<QString> text = Single(parser, "text"))
            job.body = Utf8(*text);
        else if (const std::optional<QString> file = Single(parser, "file"))
            job.body = ReadNamed(*file, kMaxTextBytes, "--file").toStdString();
        else
            job.body = Utf8(stdinText);
    }

    // The key is what Queue::add recognises a repeated request by. An empty one is refused, as are
    // an empty pool and device, instead of being treated as not given.
    if (const std::optional<QString> key = Single(parser, "key")) {
        if (key->isEmpty())
            Refuse("--key needs a text, not an empty one");
        job.idempotencyKey = Utf8(*key);
    }
    if (const std::optional<QString> pool = Single(parser, "pool")) {
        if (pool->isEmpty())
            Refuse("--pool needs a name, not an empty one");
        job.pool = Utf8(*pool);
    }
    if (const std::optional<QString> device = Single(parser, "device")) {
        if (device->isEmpty())
            Refuse("--device needs a PATH, not an empty one");
        job.device = Utf8(*device);
    }
    if (const std::optional<QString> priority = Single(parser, "priority"))
        job.priority = NumberOption(*priority, -1000, 1000, "priority");
    if (const std::optional<QString> attempts = Single(parser, "attempts"))
        job.maxAttempts = NumberOption(*attempts, 1, 100, "attempts");
    if (const std::optional<QString> at = Single(parser, "not-before"))
        job.notBefore = TimeOption(*at, "not-before");
    if (const std::optional<QString> at = Single(parser, "expires"))
        job.expiresAt = TimeOption(*at, "expires");
    // The job as the worker will read it passes the same rules.
    const Parsed again = ParseJob(job);
    // The earlier check saw only the send options; this one sees the job with its fields, body and
    // delivery settings in place.
    if (again.outcome != Parsed::Run)
        Refuse(again.message);
    return job;
}

// The job as a list of names and values for the report. Numbers are turned into text, so in JSON
// they appear as strings, and values that are not set appear as empty ones.
std::vector<Field> JobFields(const Job& job, bool showSecrets)
{
    const JobRequest& r = job.request;
    std::vector<Field> fields = {
        {"id", std::to_string(job.id)},
        {"kind", std::string(KindWord(r.kind))},
        {"state", std::string(StateWord(job.state))},
        {"pool", r.pool},
        {"device", r.device.value_or(std::string())},
        {"priority", std::to_string(r.priority)},
        {"key", r.idempotencyKey.value_or(std::string())},
        {"attempts", std::to_string(job.attempts)},
        {"max attempts", std::to_string(r.maxAttempts)},
        {"not before", r.notBefore ? Time(*r.notBefore) : std::string()},
        {"expires", r.expiresAt ? Time(*r.expiresAt) : std::string()},
        {"created", Time(job.createdAt)},
        {"updated", Time(job.updatedAt)},
        {"next attempt", job.state == JobState::Queued ? Time(job.nextAttemptAt) : std::string()},
        {"last error", Utf8(job.lastError)},
    };
    for (const auto& [name, value] : r.fields) {
        // Under these two names the value is masked even when it is empty, unlike in ModelFields.
        // Another secret field would have to be added here, or it would be shown in the open.
        const bool secret = name == "password" || name == "ppp-password";
        fields.push_back({"field " + name, secret && !showSecrets ? std::string("********") : value});
    }
    if (r.subject)
        fields.push_back({"subject", *r.subject});
    if (r.kind != JobKind::Pop3)
        fields.push_back({"text", r.body});
    return fields;
}

int Run(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Lets single-letter options be joined, and a value follow its letter directly, as in
    // "-d/dev/ttyS0".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options may also stand after the command and the kind, as in "queue add sms --priority 5".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    AddOptions(parser);
    QStringList withProgram = arguments;
    withProgram.prepend(QString::fromLatin1(kProgramName));
    const OutputForm form =
        arguments.contains(QStringLiteral("-j")) || arguments.contains(QStringLiteral("--json"))
            ? OutputForm::Json
            : OutputForm::Text;
    Report report;
    try {
        if (!parser.parse(withProgram))
            Refuse(Utf8(parser.errorText()));
        QStringList rest = parser.positionalArguments();
        // RunQueueCommand calls Run only when "queue" follows at most the JSON options, so the
        // first positional argument exists and is that word.
        rest.removeFirst(); // "queue"
        if (rest.isEmpty())
            Refuse("\"queue\" needs a command: add, show, list, cancel or requeue");
        const QString command = rest.takeFirst();
        report.command = "queue " + Utf8(command);
        const bool showSecrets = parser.isSet(QStringLiteral("show-secrets"));

        // What the checks below yield: a job for "add", an id for "show", "cancel" and "requeue",
        // and an optional state for "list". The part that works on the queue relies on job being
        // set for "add" alone.
        std::optional<JobRequest> job;
        qint64 id = 0;
        std::optional<JobState> state;
        if (command == QLatin1String("add")) {
            job = JobFromOptions(parser, rest);
        } else if (command == QLatin1String("list")) {
            OnlyThese(parser, {"state"}, report.command);
            if (!rest.isEmpty())
                Refuse("\"queue list\" takes no further argument, not \"" + Utf8(rest.front()) + "\"");
            if (const std::optional<QString> word = Single(parser, "state")) {
                state = StateFromWord(Utf8(*word));
                if (!state)
                    Refuse(
                        "--state \"" + Utf8(*word) +
                        "\" is no state; the states are queued, claimed, in_dialogue, ending, submitted, ok, "
                        "error, unknown, expired and cancelled");
            }
        } else if (command == QLatin1String("show") || command == QLatin1String("cancel") ||
                   command == QLatin1String("requeue")) {
            OnlyThese(parser, {}, report.command);
            id = JobId(rest, report.command);
        } else {
            Refuse("\"queue\" has no command \"" + Utf8(command) +
                   "\"; the commands are add, show, list, cancel and requeue");
        }

        const QString url = Single(parser, "database").value_or(DefaultQueueUrl());
        std::unique_ptr<Queue> queue;
        try {
            // A queue that cannot be opened ends with the same status as a device that cannot be
            // opened, and without the usage text.
            queue = Queue::Open(url, QStringLiteral("merocli"));
        } catch (const QueueError& error) {
            Refuse(error.what(), esNoDevice);
        }
        // Only QueueError is translated at the end of this block. The refusals thrown inside it
        // are of another type and pass on to the outer handler with their own status.
        try {
            if (job) {
                const Added added = queue->add(*job);
                report.sections.push_back(Section::Text("id", std::to_string(added.id)));
                // With a key that is already known the call still succeeds and prints an id; the
                // note tells the user that nothing was added.
                if (!added.created)
                    report.sections.push_back(
                        Section::Text("note", "the key names a job already queued: no second job was made"));
            } else if (command == QLatin1String("list")) {
                std::vector<std::vector<std::string>> rows;
                // The "modem" column shows the device when the job is bound to one, else the pool.
                // Without --state the list is asked for with no state.
                for (const Job& each : queue->list(state))
                    rows.push_back(
                        {std::to_string(each.id), std::string(KindWord(each.request.kind)),
                         std::string(StateWord(each.state)), each.request.device.value_or(each.request.pool),
                         std::to_string(each.attempts), Time(each.createdAt), Utf8(each.lastError)});
                report.sections.push_back(Section::Table(
                    "jobs", {"id", "kind", "state", "modem", "attempts", "created", "last error"},
                    std::move(rows)));
            } else {
                // Looked up before anything is changed, so that an unknown id gets its own message
                // and a refusal below can name the job's state.
                std::optional<Job> found = queue->job(id);
                if (!found)
                    Refuse("there is no job " + std::to_string(id), esFailed);
                if (command == QLatin1String("cancel")) {
                    if (!queue->cancel(id))
                        Refuse("job " + std::to_string(id) + " is " + std::string(StateWord(found->state)) +
                                   ": only a queued job can be cancelled",
                               esFailed);
                    // Read again, so that the report shows the job after the change; "requeue"
                    // does the same.
                    found = queue->job(id);
                } else if (command == QLatin1String("requeue")) {
                    if (!queue->requeue(id))
                        Refuse("job " + std::to_string(id) + " is " + std::string(StateWord(found->state)) +
                                   ": only an unknown, error or expired job can be put back in the queue",
                               esFailed);
                    found = queue->job(id);
                }
                report.sections.push_back(Section::FieldList("job", JobFields(*found, showSecrets)));
                // The attempts are added for "show" alone; after "cancel" and "requeue" the job's
                // fields are the whole result.
                if (command == QLatin1String("show")) {
                    std::vector<std::vector<std::string>> rows;
                    for (const Attempt& a : queue->attempts(id))
                        rows.push_back({std::to_string(a.number), Utf8(a.device), Utf8(a.verdict),
                                        Time(a.claimedAt), Time(a.endedAt), Utf8(a.detail)});
                    report.sections.push_back(Section::Table(
                        "attempts", {"number", "device", "verdict", "claimed", "ended", "detail"},
                        std::move(rows)));
                }
            }
        } catch (const QueueError& error) {
            Refuse(error.what(), esNoDevice);
        }
    } catch (const Refusal& refusal) {
        // A usage error goes to standard error with the usage text and skips the printer, so no
        // JSON object is written for it even with --json.
        if (refusal.status == esUsage) {
            std::fprintf(stderr, "%s: %s\n%s", kProgramName, refusal.message.c_str(), UsageText().c_str());
            return esUsage;
        }
        // Other refusals become part of the report, so JSON output carries them under "errors"
        // along with the status.
        report.fail(refusal.status, refusal.message);
    }
    Printer(form, false).print(report);
    return report.status;
}

} // namespace

// Returns the exit status when the arguments are a queue command, or nothing when they are not and
// the caller has to handle them. Only the JSON options may stand before the word "queue"; with
// another option in front, the call is not taken as one.
std::optional<int> RunQueueCommand(const QStringList& arguments)
{
    qsizetype first = 0;
    while (first < arguments.size() &&
           (arguments[first] == QLatin1String("-j") || arguments[first] == QLatin1String("--json")))
        ++first;
    if (first >= arguments.size() || arguments[first] != QLatin1String("queue"))
        return std::nullopt;
    return Run(arguments);
}

} // namespace mero::cli
