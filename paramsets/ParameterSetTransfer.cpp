#include "ParameterSetTransfer.h"

#include "CommandBuilders.h"
#include "ParameterSetFile.h"

namespace mero {

void SaveParameterSet(ModemLink& link, ParameterSet& model, const std::string& path)
{
    link.log().clear();
    const std::vector<std::string> lines = BuildParameterSetLines(model);
    WriteParameterSetFile(path, FormatParameterSet(lines));
}

std::vector<SentSetting> LoadParameterSet(ModemLink& link, ParameterSet& model, const std::string& path)
{
    const LogLines lines = ReadParameterSetLines(path);
    return LoadParameterSetLines(link, model, lines);
}

std::vector<SentSetting> LoadParameterSetLines(ModemLink& link, ParameterSet& model, const LogLines& lines)
{
    // A stop while a setter waits holds the setters after it back.
    const ModemLink::OperationScope operation(link);
    // The file's lines stand where the log's lines stood for the parse; nothing
    // reads the log in between, so they are parsed as they are and the log is
    // then cleared.
    ParseParameterSet(lines, model);
    link.log().clear();

    // The settings the modem takes at once; the groups, Verbose, RedialDelay and
    // DialRules wait until the user stores them. Speaker, MSN and Redial get
    // their build defaults when the file left them empty.
    std::vector<SentSetting> sent;
    const auto send = [&](std::string command) {
        const ResponseCode answer = link.SendCommand(command, kParameterSetCommandTimeoutMs);
        sent.push_back({std::move(command), answer});
    };
    send(BuildSpeakerCommand(model));
    send(BuildMsnCommand(model));
    send(BuildAnswerCommand(model));
    send(BuildRedialCommand(model));
    link.log().clear();
    return sent;
}

} // namespace mero
