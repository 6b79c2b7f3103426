// libFuzzer target: the gateway's two ways in that take text from anyone who
// may connect. The first byte chooses: even, the rest is the body of POST
// /v1/messages, turned into a job with the checks the daemon runs; odd, the
// rest is a control-socket line. Besides the sanitizers it checks what must
// hold for any input: a refused body says why; an accepted one was within
// the size limit, has a kind with a word, and shows as JSON without its
// secrets; a control request other than status names a device, and a
// hold's time is within its bounds.

#include "ControlProtocol.h"
#include "JobJson.h"
#include "RequestCheck.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace mero::gateway;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void Body(const QByteArray& body)
{
    static const RequestCheck check = JobRequestCheck();
    BodyRefusal refusal;
    const std::optional<JobRequest> request = JobFromBody(body, JobDefaults{}, check, refusal);
    if (!request) {
        Require(!refusal.message.empty());
        return;
    }
    Require(!KindWord(request->kind).empty());
    Require(body.size() <= kMaxBodyBytes);
    Job job;
    job.request = *request;
    const QJsonObject shown = JobToJson(job);
    const QJsonObject fields = shown.value(QLatin1String("fields")).toObject();
    Require(!fields.contains(QLatin1String("password")) && !fields.contains(QLatin1String("ppp-password")));
    Require(fields.size() <= static_cast<qsizetype>(request->fields.size()));
}

void Control(const QByteArray& line)
{
    std::string error;
    const std::optional<ControlRequest> request = ParseControlLine(line, error);
    if (!request) {
        Require(!error.empty());
        return;
    }
    if (request->command != ControlRequest::Status)
        Require(!request->device.isEmpty());
    Require(request->ttlSeconds >= 1 && request->ttlSeconds <= kMaxHoldSeconds);
    Require(ControlError(error).endsWith('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0)
        Body(rest);
    else
        Control(rest);
    return 0;
}
