#pragma once

// A job as HTTP carries it: the body of POST /v1/messages into a JobRequest,
// and a job back into the JSON that GET answers with.
//
// The body is one JSON object: "kind" (sms, express, fax, email, pop3), the
// page's fields named as merocli's send options without their leading
// dashes ("to", "smsc", "dial", "ppp-user", ...), "text" and "subject" where
// the page has them, the secrets themselves as "password" and
// "ppp-password", flags as true or false ("pop3-before-smtp", "dont-delete"),
// and what the queue does with it: "pool", "device", "priority",
// "not-before" and "expires-at" (ISO 8601 with zone), "max-attempts".

#include "Job.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>
#include <optional>
#include <string>

namespace mero::gateway {

// A body holds at most this many bytes.
inline constexpr qsizetype kMaxBodyBytes = 64 * 1024;

struct BodyRefusal
{
    std::string field; // the member at fault; empty for the body as a whole
    std::string message;
};

// The checks that stand between a request and the queue: merocli's refusal
// rules for what goes to the modem. Returns the refusal, or none.
using RequestCheck = std::function<std::optional<BodyRefusal>(const JobRequest&)>;

struct JobDefaults
{
    int maxAttempts = 3;
};

// The body into a request, or the refusal naming the member at fault. The
// shape is checked here (kinds, known members, their JSON types); check is
// then run on the request.
std::optional<JobRequest> JobFromBody(const QByteArray& body, const JobDefaults& defaults,
                                      const RequestCheck& check, BodyRefusal& refusal);

// A job as GET shows it: its fields without the secrets.
QJsonObject JobToJson(const Job& job);

} // namespace mero::gateway
