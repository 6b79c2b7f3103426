#include "RequestCheck.h"

#include "QueueJobs.h"

namespace mero::gateway {

namespace {

bool Refused(const JobRequest& request, std::string* message = nullptr)
{
    const cli::Parsed parsed = cli::ParseJob(request);
    if (parsed.outcome != cli::Parsed::Refused)
        return false;
    if (message)
        *message = parsed.message;
    return true;
}

// The member at fault: merocli's rules look at each field on its own (its
// characters, its digits, its choice), so the one refused alone is the one.
std::string FieldAtFault(const JobRequest& request)
{
    JobRequest alone = request;
    alone.body.clear();
    alone.subject.reset();
    for (const auto& [name, value] : request.fields) {
        alone.fields = {{name, value}};
        if (Refused(alone))
            return name;
    }
    if (request.subject) {
        alone.fields.clear();
        alone.subject = request.subject;
        if (Refused(alone))
            return "subject";
    }
    return "text";
}

} // namespace

RequestCheck JobRequestCheck()
{
    return [](const JobRequest& request) -> std::optional<BodyRefusal> {
        std::string message;
        if (!Refused(request, &message))
            return std::nullopt;
        return BodyRefusal{FieldAtFault(request), message};
    };
}

} // namespace mero::gateway
