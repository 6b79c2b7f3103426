#pragma once

// A queued job read as the "send" command line it stands for, so that a job
// is checked, and later sent, by merocli's own rules: the same fields, the
// same refusals, the same edits of the probed model.

#include "Job.h"
#include "Request.h"

#include <QStringList>

#include <map>
#include <string>

namespace mero::cli {

// The arguments of "send KIND ..." that job stands for; the secrets it holds
// go into secrets under their options' names ("password-file"), for
// ParseSendArguments. refusal says why there are none: a field that "send
// KIND" does not take, a flag with a value, a text for a kind without one.
QStringList SendArgumentsOf(const gateway::JobRequest& job, std::map<std::string, std::string>& secrets,
                            std::string& refusal);

// The job checked by merocli send's rules: Run with the request to send, or
// Refused with the reason.
Parsed ParseJob(const gateway::JobRequest& job);

// The field a "--...-file" option's secret stands under in a job:
// "password-file" → "password".
std::string SecretFieldName(const std::string& option);

} // namespace mero::cli
