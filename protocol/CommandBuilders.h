#pragma once

// Command lines that set the modem's parameters, built from the model. The
// values are inserted unchanged; the line terminator is added by the sender.

#include "ParameterSet.h"

#include <string>

namespace mero {

// SEND commands: one group per line.
std::string BuildAllCommand(const ParameterSet& model);
std::string BuildSmsCommand(const ParameterSet& model);
std::string BuildExpressCommand(const ParameterSet& model);
std::string BuildFaxCommand(const ParameterSet& model);
std::string BuildEMailCommand(const ParameterSet& model);
std::string BuildPop3Command(const ParameterSet& model);
std::string BuildTransModeCommand(const ParameterSet& model);

// The Format value of the TransMode command: DataBits, parity letter, StopBits.
std::string TransModeFormat(const TransModeGroup& group);

// Setting commands. The Speaker, MSN, Redial and RedialDelay builders first store
// their default into an empty field, so that the model shows what was sent.
std::string BuildSpeakerCommand(ParameterSet& model);
std::string BuildMsnCommand(ParameterSet& model);
std::string BuildAnswerCommand(const ParameterSet& model);
std::string BuildRedialCommand(ParameterSet& model);
std::string BuildRedialDelayCommand(ParameterSet& model);
std::string BuildDialRulesCommand(const ParameterSet& model);
std::string BuildVerboseCommand(const ParameterSet& model);

} // namespace mero
