#pragma once

// The checks a job from HTTP passes before it is queued: merocli's refusal
// rules for what goes to the modem, shared with "merocli queue add".

#include "JobJson.h"

namespace mero::gateway {

RequestCheck JobRequestCheck();

} // namespace mero::gateway
