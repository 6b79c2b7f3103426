// libFuzzer target: arbitrary bytes as a log. The input is split into lines at
// CR and LF, parsed into a model, every builder runs on that model, every line
// is masked, and both lookups run with a group word, key and setting name taken
// from the input. Besides the sanitizers it checks what must hold for any log:
// the lookups agree with a plain forward reading of every line, group values
// hold no ";", setting values no double quote, masking keeps lines without a
// password key and is idempotent.

#include "AnswerParser.h"
#include "CommandBuilders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace mero;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

LogLines SplitLines(std::string_view input)
{
    LogLines lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\r' || input[i] == '\n') {
            if (i > start)
                lines.emplace_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The group lookup read literally: every line, first to last, later lines win.
std::string ReferenceGroupValue(const LogLines& lines, std::string_view group, std::string_view key)
{
    const std::string keyColon = std::string(key) + ':';
    std::string result;
    for (const std::string& line : lines) {
        if (line.find(group) == std::string::npos)
            continue;
        std::size_t at = line.find(keyColon);
        while (at != std::string::npos && at > 0 && IsAsciiLetter(line[at - 1]))
            at = line.find(keyColon, at + 1);
        if (at == std::string::npos)
            continue;
        const std::size_t start = at + keyColon.size();
        std::size_t end = line.find(';', start);
        if (end == std::string::npos)
            end = line.find('"', start);
        result = end == std::string::npos ? std::string() : line.substr(start, end - start);
    }
    return result;
}

// The setting lookup read literally: the first line with a quoted value wins.
std::string ReferenceSettingValue(const LogLines& lines, std::string_view name)
{
    const std::string pattern = "+T " + std::string(name) + ':';
    for (const std::string& line : lines) {
        const std::size_t at = line.find(pattern);
        if (at == std::string::npos)
            continue;
        const std::size_t open = line.find('"', at);
        const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos)
            return line.substr(open + 1, close - open - 1);
    }
    return {};
}

void CheckLookups(const LogLines& lines, std::string_view group, std::string_view key, std::string_view name)
{
    const std::string groupValue = GetGroupValue(lines, group, key);
    Require(groupValue == ReferenceGroupValue(lines, group, key));
    Require(groupValue.find(';') == std::string::npos);
    const std::string settingValue = GetSettingValue(lines, name);
    Require(settingValue == ReferenceSettingValue(lines, name));
    Require(settingValue.find('"') == std::string::npos);
}

void CheckModel(const LogLines& lines, const ParameterSet& m)
{
    // The multi-key passes of the full parse against the single lookups.
    Require(m.All.ModemNumber == ReferenceGroupValue(lines, "ALL", "ModemNumber"));
    Require(m.EMail.PPPPassword == ReferenceGroupValue(lines, "EMail", "PPPPassword"));
    Require(m.Pop3.Password == ReferenceGroupValue(lines, "POP3", "Password"));
    Require(m.TransMode.Keep == ReferenceGroupValue(lines, "TransMode", "Keep"));
    Require(m.Misc.MSN == ReferenceSettingValue(lines, "MSN"));
    Require(m.Sms.To.str() == DigitsOnly(ReferenceGroupValue(lines, "SMS", "To")));
    Require(!m.Sms.Type.empty());
    Require(!m.TransMode.Parity.isNone());
}

void CheckMask(const std::string& line)
{
    const std::string shown = MaskSecrets(line);
    if (line.find("Password:") == std::string::npos)
        Require(shown == line);
    Require(MaskSecrets(shown) == shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const LogLines lines = SplitLines(input);

    ParameterSet model;
    ParseModemParameters(lines, model);
    CheckModel(lines, model);

    const std::string built[] = {
        BuildAllCommand(model),       BuildSmsCommand(model),     BuildExpressCommand(model),
        BuildFaxCommand(model),       BuildEMailCommand(model),   BuildPop3Command(model),
        BuildTransModeCommand(model), BuildSpeakerCommand(model), BuildMsnCommand(model),
        BuildAnswerCommand(model),    BuildRedialCommand(model),  BuildRedialDelayCommand(model),
        BuildDialRulesCommand(model), BuildVerboseCommand(model),
    };
    for (const std::string& line : built) {
        Require(line.rfind("AT+T ", 0) == 0 && line.back() == '"');
        CheckMask(line);
    }
    // The builders stored their defaults.
    Require(!model.Misc.Speaker.isNone() && !model.Misc.MSN.empty() && !model.Misc.Redial.isNone() &&
            !model.Misc.RedialDelay.isNone());

    for (const std::string& line : lines)
        CheckMask(line);

    // Group word, key and setting name from the first lines of the input, and
    // short pieces of the first line too.
    const std::string_view first = lines.empty() ? std::string_view() : std::string_view(lines[0]);
    const std::string_view second = lines.size() > 1 ? std::string_view(lines[1]) : first.substr(0, 3);
    const std::string_view third =
        lines.size() > 2 ? std::string_view(lines[2]) : first.substr(first.size() / 2);
    CheckLookups(lines, first, second, third);
    CheckLookups(lines, first.substr(0, 2), first.substr(first.size() / 3, 4), first.substr(0, 5));
    return 0;
}
