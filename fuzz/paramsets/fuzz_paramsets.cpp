// libFuzzer target: arbitrary bytes as the content of a parameter-set file,
// through the load path (split into lines, parse with the Verbose setter, the
// four setters a load sends) and a save of what was loaded. Besides the
// sanitizers it checks what must hold for any file: the lines match a plain
// reading of the three line ends, no line holds CR or LF, a line of the set
// counts only at its start, the setters carry their defaults, and a save of
// the loaded model is 14 CR LF lines that split back into the same lines,
// each one a load counts, and give back Verbose and Answer.

#include "CommandBuilders.h"
#include "ParameterSetFile.h"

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

// CR LF, then CR alone, made LF; then every LF ends a line.
LogLines ReferenceSplit(std::string_view input)
{
    std::string text;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r') {
            text += '\n';
            if (i + 1 < input.size() && input[i + 1] == '\n')
                ++i;
        } else {
            text += input[i];
        }
    }
    LogLines lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const LogLines lines = SplitParameterSetLines(input);
    Require(lines == ReferenceSplit(input));
    for (const std::string& line : lines) {
        Require(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
        // A set's line counts only at the start: behind a transcript's time
        // and direction it is none.
        if (IsParameterSetLine(line))
            Require(!IsParameterSetLine("2026-12-21 04:20:01.105 RX " + line));
    }

    ParameterSet model;
    ParseParameterSet(lines, model);
    Require(!model.Sms.Type.empty() && !model.TransMode.Parity.isNone());

    // What a load sends.
    const std::string sent[] = {BuildSpeakerCommand(model), BuildMsnCommand(model), BuildAnswerCommand(model),
                                BuildRedialCommand(model)};
    for (const std::string& command : sent)
        Require(command.rfind("AT+T ", 0) == 0 && command.back() == '"');
    Require(!model.Misc.Speaker.isNone() && !model.Misc.MSN.empty() && !model.Misc.Redial.isNone());

    // A save of the loaded model.
    ParameterSet saved = model;
    const std::vector<std::string> built = BuildParameterSetLines(saved);
    Require(built.size() == kParameterSetLineCount);
    const std::string bytes = FormatParameterSet(built);
    Require(SplitParameterSetLines(bytes) == built);
    // Whatever the values, every line of a save is one a load counts.
    for (const std::string& line : built)
        Require(IsParameterSetLine(line));

    ParameterSet reloaded;
    ParseParameterSet(built, reloaded);
    Require(reloaded.Misc.Verbose == saved.Misc.Verbose);
    Require(reloaded.Misc.Answer == saved.Misc.Answer);
    return 0;
}
