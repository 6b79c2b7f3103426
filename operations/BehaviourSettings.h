#pragma once

// The modem's single behaviour settings on the Misc page, each sent on its own
// at once: speaker volume, MSN, auto answer, redial attempts and delay, the two
// dial rules (always sent together) and verbose reports.

#include "ModemLink.h"
#include "ParameterSet.h"

#include <functional>
#include <string>

namespace mero {

// Each setting waits this long for the modem's verdict.
constexpr int kSettingTimeoutMs = 10000;

enum MiscSetting
{
    msSpeaker,
    msMsn,
    msAnswer,
    msRedial,
    msRedialDelay,
    msDialRules,
    msVerbose,
};

// The setting's command from the model. Speaker, MSN, Redial and RedialDelay
// first store their default into an empty field.
std::string BuildMiscSettingCommand(ParameterSet& model, MiscSetting setting);

// Clears the log, builds the command, tells built (so that the window shows a
// default the builder filled in) and runs one exchange; the answer is not
// examined.
void SendMiscSetting(ModemLink& link, ParameterSet& model, MiscSetting setting,
                     const std::function<void()>& built = {});

} // namespace mero
