/*
 * Maps each setting to its command builder and sends the result as one exchange within an
 * operation on the link.
 */
#include "BehaviourSettings.h"

#include "CommandBuilders.h"

namespace mero {

std::string BuildMiscSettingCommand(ParameterSet& model, MiscSetting setting)
{
    switch (setting) {
    case msSpeaker:
        return BuildSpeakerCommand(model);
    case msMsn:
        return BuildMsnCommand(model);
    case msAnswer:
        return BuildAnswerCommand(model);
    case msRedial:
        return BuildRedialCommand(model);
    case msRedialDelay:
        return BuildRedialDelayCommand(model);
    case msDialRules:
        return BuildDialRulesCommand(model);
    case msVerbose:
        return BuildVerboseCommand(model);
    }
    // Reached only with a value outside the enumerators; the command is then empty.
    return {};
}

void SendMiscSetting(ModemLink& link, ParameterSet& model, MiscSetting setting,
                     const std::function<void()>& built)
{
    const ModemLink::OperationScope operation(link);
    link.log().clear();
    const std::string command = BuildMiscSettingCommand(model, setting);
    // After the build and before the exchange, so that a default just stored in the model can show
    // while the modem's answer is still awaited.
    if (built)
        built();
    link.SendCommand(command, kSettingTimeoutMs);
}

} // namespace mero
