// libFuzzer target: arbitrary bytes as what the modem sends, cut into reader
// passes in an order the input chooses, and the log lines that result handed
// to the answer parser and the masking. Besides the sanitizers it checks what
// the reader promises for any bytes:
//  - no byte is lost: every byte but the line ends reaches a logged line, the
//    unfinished line or its prompt prefix, except what the prompt rule itself
//    gives up (a prefix replaced by a new prompt, the rest beyond 10000
//    characters of the line after a prompt), which is counted here;
//  - the lines are the modem's lines, split by the CR and LF rule alone, those
//    that reach the length bound in pieces of exactly the bound;
//  - the lines are the same whatever the split, where the prompt rule gave up
//    nothing;
//  - "OK" and "ERROR" set a code only as a whole line, never as a piece of a
//    cut line, and only while no prompt is awaited.
//
// Input: byte 0 chooses whether the rest is repeated (to reach the 64 KiB
// bound from short inputs), bytes 1 and 2 seed the split and the passes that
// await the prompt; the rest is the byte stream.

#include "AnswerParser.h"
#include "LinkConstants.h"
#include "ResponseReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace mero;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool LineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The modem's lines as the CR and LF rule alone makes them: a line ends at CR
// or LF, except the second byte of a CR LF or LF CR pair. The rest without a
// line end comes last.
std::vector<std::string> ModemLines(std::string_view bytes, std::string& rest)
{
    std::vector<std::string> lines;
    std::string line;
    char last = 0;
    for (const char c : bytes) {
        if (LineEnd(c)) {
            if (!((c == '\n' && last == '\r') || (c == '\r' && last == '\n'))) {
                lines.push_back(line);
                line.clear();
            }
        } else {
            line.push_back(c);
        }
        last = c;
    }
    rest = line;
    return lines;
}

struct Pass
{
    std::size_t firstLine; // index of the first line this pass logged
    std::size_t endLine;   // one past its last
    bool awaitPrompt;
    bool prefixed;          // a prompt prefix waited at its start: its first line carries it
    bool promptRuleApplies; // the unfinished line began with ">" and was no piece
    ResponseCode code;
};

struct Run
{
    std::vector<std::string> lines;
    std::vector<Pass> passes;
    std::size_t givenUp = 0; // bytes the prompt rule gave up
    std::string prefix;
    std::string partial;
};

// Cuts the stream into passes of the lengths next() gives.
template <class Next> Run Read(std::string_view stream, Next next)
{
    Run run;
    ResponseReader reader([&](std::string line) { run.lines.push_back(std::move(line)); });
    std::size_t at = 0;
    while (at < stream.size()) {
        const auto [length, await] = next();
        const std::string_view piece = stream.substr(at, length);
        at += piece.size();
        Pass pass{run.lines.size(), 0, await, !reader.LinePrefix().empty(), false, rcNone};
        reader.beginPass();
        reader.take(piece);
        const std::string prefixBefore = reader.LinePrefix();
        const std::size_t partialBefore = reader.PartialLine().size();
        pass.promptRuleApplies = !reader.continuesCutLine() && !reader.PartialLine().empty() &&
                                 reader.PartialLine().front() == '>';
        pass.code = reader.classify(await);
        pass.endLine = run.lines.size();
        if (pass.code == rcPrompt) {
            Require(pass.promptRuleApplies);
            Require(reader.LinePrefix() == ">");
            run.givenUp += prefixBefore.size();
            if (partialBefore - 1 > kPromptRetainedChars)
                run.givenUp += partialBefore - 1 - kPromptRetainedChars;
        }
        run.passes.push_back(pass);
    }
    run.prefix = reader.LinePrefix();
    run.partial = reader.PartialLine();
    Require(run.prefix.empty() || run.prefix == ">");
    Require(run.prefix.size() + run.partial.size() < kMaxPartialLine);
    return run;
}

// Which of the modem's lines each logged line belongs to, and whether it is
// the whole of it.
struct Origin
{
    std::size_t modemLine;
    bool whole;
};

std::vector<Origin> MatchModemLines(const Run& run, const std::vector<std::string>& modem,
                                    const std::string& rest)
{
    std::vector<Origin> origins;
    std::size_t at = 0;
    for (std::size_t m = 0; m < modem.size(); ++m) {
        const std::string& line = modem[m];
        std::string joined;
        const std::size_t first = at;
        do {
            Require(at < run.lines.size());
            joined += run.lines[at++];
        } while (joined.size() < line.size());
        Require(joined == line);
        for (std::size_t i = first; i < at; ++i) {
            // Every piece but the last is exactly the bound long.
            Require(i + 1 == at ? run.lines[i].size() <= kMaxPartialLine
                                : run.lines[i].size() == kMaxPartialLine);
            origins.push_back({m, at - first == 1 && line.size() < kMaxPartialLine});
        }
    }
    // The rest without a line end: logged in pieces of the bound as far as it
    // reached it, then the unfinished line.
    std::string joined;
    for (; at < run.lines.size(); ++at) {
        Require(run.lines[at].size() == kMaxPartialLine);
        joined += run.lines[at];
        origins.push_back({modem.size(), false});
    }
    Require(joined + run.prefix + run.partial == rest);
    return origins;
}

void CheckCodes(const Run& run, const std::vector<Origin>& origins)
{
    for (const Pass& pass : run.passes) {
        const bool logged = pass.endLine > pass.firstLine;
        // What was classified is the line as the modem ended it: a prompt
        // prefix put in front of it by an earlier pass does not count.
        std::string classified = logged ? run.lines[pass.endLine - 1] : std::string();
        if (pass.prefixed && pass.endLine - pass.firstLine == 1)
            classified.erase(0, 1);
        const std::string* last = &classified;
        const bool whole = logged && origins[pass.endLine - 1].whole;
        if (pass.code == rcOk || pass.code == rcError) {
            Require(!pass.awaitPrompt && whole);
            Require(*last == (pass.code == rcOk ? "OK" : "ERROR"));
        }
        if (!pass.awaitPrompt && whole && *last == "ERROR")
            Require(pass.code == rcError);
        if (!pass.awaitPrompt && whole && *last == "OK" && !pass.promptRuleApplies)
            Require(pass.code == rcOk);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 3, size - 3);
    std::string stream(body);
    // Mostly as it came; one input in sixteen repeated past the bound.
    const std::size_t target = data[0] % 16 == 15 ? kMaxPartialLine * 5 / 4 : 0;
    while (!body.empty() && stream.size() < target)
        stream.append(body);

    std::uint32_t state = (std::uint32_t(data[1]) << 8 | data[2]) * 2654435761u + 1;
    auto random = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Passes of 1 to 64 bytes mostly, now and then up to 8 KiB.
    const Run split = Read(stream, [&] {
        const std::uint32_t r = random();
        const std::size_t length = (r & 0x70) == 0 ? 1 + (r >> 8) % 8192 : 1 + (r >> 8) % 64;
        return std::pair<std::size_t, bool>(length, (r & 3) == 0);
    });
    const Run whole = Read(stream, [&] { return std::pair<std::size_t, bool>(stream.size(), false); });

    std::size_t kept = 0;
    for (const char c : stream)
        kept += LineEnd(c) ? 0 : 1;
    for (const Run* run : {&split, &whole}) {
        std::size_t held = run->prefix.size() + run->partial.size() + run->givenUp;
        for (const std::string& line : run->lines) {
            Require(line.find_first_of("\r\n") == std::string::npos);
            held += line.size();
        }
        Require(held == kept);
    }

    std::string rest;
    const std::vector<std::string> modem = ModemLines(stream, rest);
    for (const Run* run : {&split, &whole}) {
        if (run->givenUp == 0) {
            CheckCodes(*run, MatchModemLines(*run, modem, rest));
        }
    }
    if (split.givenUp == 0 && whole.givenUp == 0) {
        Require(split.lines == whole.lines);
        Require(split.prefix + split.partial == whole.prefix + whole.partial);
    }

    // What the log holds next: the parser and the masking read it (the first
    // lines; the protocol's own target covers long logs).
    const std::vector<std::string> head(
        split.lines.begin(),
        split.lines.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(split.lines.size(), 64)));
    ParameterSet model;
    ParseModemParameters(head, model);
    for (const std::string& line : head) {
        const std::string shown = MaskSecrets(line);
        Require(MaskSecrets(shown) == shown);
    }
    return 0;
}
