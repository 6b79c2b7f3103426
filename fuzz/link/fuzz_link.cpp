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
// Input: byte 0 chooses whether the first line of the rest is repeated past
// the 64 KiB bound ahead of it (to reach the bound from short inputs), bytes 1
// and 2 seed the split and the passes that await the prompt; the rest is the
// byte stream. Header bytes that an input lacks count as 0, so even the empty
// input runs the reader and the fuzzer can start without seeds.
//
// Inputs of the bound's length are run as quickly as short ones are run many
// times: nothing is copied per byte or per line beyond what the reader itself
// makes, the modem's lines are places in the stream, and the buffers of one
// input are kept for the next. The fuzzer is also told the size class of the
// input's longest line, so that it keeps inputs whose lines come nearer the
// bound and grows them up to it (run it with -max_len of the bound and more).

#include "AnswerParser.h"
#include "LinkConstants.h"
#include "ResponseReader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

bool HasLineEnd(std::string_view text)
{
    return std::memchr(text.data(), '\r', text.size()) != nullptr ||
           std::memchr(text.data(), '\n', text.size()) != nullptr;
}

// Features of the fuzzer's own beside the coverage: one counter for each size
// class of the longest line of the input as it came: a quarter of a doubling
// each, so that a line a little longer than any before is a gain.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t g_longestLineClass[4 * 65];

std::size_t SizeClass(std::size_t length)
{
    const auto width = static_cast<std::size_t>(std::bit_width(length));
    return width < 3 ? width : 4 * width + ((length >> (width - 3)) & 3);
}

// A stretch of the stream.
struct Span
{
    std::size_t begin = 0;
    std::size_t size = 0;
};

// The modem's lines as the CR and LF rule alone makes them: a line ends at CR
// or LF, except the second byte of a CR LF or LF CR pair. The rest without a
// line end comes last.
void ModemLines(std::string_view bytes, std::vector<Span>& lines, Span& rest)
{
    lines.clear();
    std::size_t begin = 0;
    char last = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (LineEnd(c)) {
            if (!((c == '\n' && last == '\r') || (c == '\r' && last == '\n')))
                lines.push_back({begin, i - begin});
            begin = i + 1;
        }
        last = c;
    }
    rest = {begin, bytes.size() - begin};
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
template <class Next> void Read(std::string_view stream, Next next, Run& run)
{
    run.lines.clear();
    run.passes.clear();
    run.givenUp = 0;
    ResponseReader reader([&](std::string_view line) { run.lines.emplace_back(line); });
    std::size_t at = 0;
    while (at < stream.size()) {
        const auto [length, await] = next();
        const std::string_view piece = stream.substr(at, length);
        at += piece.size();
        Pass pass{run.lines.size(), 0, await, !reader.LinePrefix().empty(), false, rcNone};
        reader.beginPass();
        reader.take(piece);
        const std::size_t prefixBefore = reader.LinePrefix().size();
        const std::size_t partialBefore = reader.PartialLine().size();
        pass.promptRuleApplies = !reader.continuesCutLine() && !reader.PartialLine().empty() &&
                                 reader.PartialLine().front() == '>';
        pass.code = reader.classify(await);
        pass.endLine = run.lines.size();
        if (pass.code == rcPrompt) {
            Require(pass.promptRuleApplies);
            Require(reader.LinePrefix() == ">");
            run.givenUp += prefixBefore;
            if (partialBefore - 1 > kPromptRetainedChars)
                run.givenUp += partialBefore - 1 - kPromptRetainedChars;
        }
        run.passes.push_back(pass);
    }
    run.prefix = reader.LinePrefix();
    run.partial = reader.PartialLine();
    Require(run.prefix.empty() || run.prefix == ">");
    Require(run.prefix.size() + run.partial.size() < kMaxPartialLine);
}

// Which of the modem's lines each logged line belongs to, and whether it is
// the whole of it.
struct Origin
{
    std::size_t modemLine;
    bool whole;
};

// Each logged line is compared in place with the part of the stream it must
// be.
void MatchModemLines(const Run& run, std::string_view stream, const std::vector<Span>& modem, Span rest,
                     std::vector<Origin>& origins)
{
    origins.clear();
    std::size_t at = 0;
    for (std::size_t m = 0; m < modem.size(); ++m) {
        const std::string_view line = stream.substr(modem[m].begin, modem[m].size);
        const std::size_t first = at;
        std::size_t matched = 0;
        do {
            Require(at < run.lines.size());
            const std::string& piece = run.lines[at++];
            Require(piece.size() <= line.size() - matched && line.substr(matched, piece.size()) == piece);
            matched += piece.size();
        } while (matched < line.size());
        for (std::size_t i = first; i < at; ++i) {
            // Every piece but the last is exactly the bound long.
            Require(i + 1 == at ? run.lines[i].size() <= kMaxPartialLine
                                : run.lines[i].size() == kMaxPartialLine);
            origins.push_back({m, at - first == 1 && line.size() < kMaxPartialLine});
        }
    }
    // The rest without a line end: logged in pieces of the bound as far as it
    // reached it, then the unfinished line.
    std::string_view left = stream.substr(rest.begin, rest.size);
    for (; at < run.lines.size(); ++at) {
        const std::string& piece = run.lines[at];
        Require(piece.size() == kMaxPartialLine && left.substr(0, piece.size()) == piece);
        left.remove_prefix(piece.size());
        origins.push_back({modem.size(), false});
    }
    Require(left.size() == run.prefix.size() + run.partial.size() &&
            left.substr(0, run.prefix.size()) == run.prefix && left.substr(run.prefix.size()) == run.partial);
}

void CheckCodes(const Run& run, const std::vector<Origin>& origins)
{
    for (const Pass& pass : run.passes) {
        const bool logged = pass.endLine > pass.firstLine;
        // What was classified is the line as the modem ended it: a prompt
        // prefix put in front of it by an earlier pass does not count.
        std::string_view classified =
            logged ? std::string_view(run.lines[pass.endLine - 1]) : std::string_view();
        if (pass.prefixed && pass.endLine - pass.firstLine == 1)
            classified.remove_prefix(1);
        const bool whole = logged && origins[pass.endLine - 1].whole;
        if (pass.code == rcOk || pass.code == rcError) {
            Require(!pass.awaitPrompt && whole);
            Require(classified == (pass.code == rcOk ? "OK" : "ERROR"));
        }
        if (!pass.awaitPrompt && whole && classified == "ERROR")
            Require(pass.code == rcError);
        if (!pass.awaitPrompt && whole && classified == "OK" && !pass.promptRuleApplies)
            Require(pass.code == rcOk);
    }
}

// What one input needs, kept from input to input.
struct Scratch
{
    std::string stream;
    Run split;
    Run whole;
    std::vector<Span> modem;
    std::vector<Origin> origins;
    LogLines head;
};

// How much of the log the parser and the masking are given.
constexpr std::size_t kParsedLines = 64;
constexpr std::size_t kParsedLength = 512;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    std::uint8_t header[3] = {};
    std::memcpy(header, data, std::min<std::size_t>(size, 3));
    const std::string_view body =
        size > 3 ? std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3) : std::string_view();
    // Mostly as it came; one input in sixteen has its first line (all of it,
    // when it has no line end) repeated past the bound in front of it, so that
    // short inputs reach the bound in one long line, cheaply.
    std::string& stream = scratch.stream;
    stream.clear();
    if (header[0] % 16 == 15) {
        const std::string_view first = body.substr(0, std::min(body.find('\r'), body.find('\n')));
        if (!first.empty()) {
            const std::size_t repeated =
                (kMaxPartialLine * 5 / 4 + first.size() - 1) / first.size() * first.size();
            stream.reserve(repeated + body.size());
            stream.append(first);
            while (stream.size() < repeated)
                stream.append(stream, 0, std::min(stream.size(), repeated - stream.size()));
        }
    }
    stream.append(body);

    std::uint32_t state = (std::uint32_t(header[1]) << 8 | header[2]) * 2654435761u + 1;
    auto random = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Passes of 1 to 64 bytes mostly, now and then up to 8 KiB.
    Run& split = scratch.split;
    Read(
        stream,
        [&] {
            const std::uint32_t r = random();
            const std::size_t length = (r & 0x70) == 0 ? 1 + (r >> 8) % 8192 : 1 + (r >> 8) % 64;
            return std::pair<std::size_t, bool>(length, (r & 3) == 0);
        },
        split);
    Run& whole = scratch.whole;
    Read(
        stream, [&] { return std::pair<std::size_t, bool>(stream.size(), false); }, whole);

    std::size_t kept = stream.size();
    for (const char c : stream)
        kept -= LineEnd(c) ? 1 : 0;
    for (const Run* run : {&split, &whole}) {
        std::size_t held = run->prefix.size() + run->partial.size() + run->givenUp;
        for (const std::string& line : run->lines) {
            Require(!HasLineEnd(line));
            held += line.size();
        }
        Require(held == kept);
    }

    Span rest;
    ModemLines(stream, scratch.modem, rest);
    for (const Run* run : {&split, &whole}) {
        if (run->givenUp == 0) {
            MatchModemLines(*run, stream, scratch.modem, rest, scratch.origins);
            CheckCodes(*run, scratch.origins);
        }
    }
    if (split.givenUp == 0 && whole.givenUp == 0) {
        Require(split.lines == whole.lines);
        Require(split.prefix + split.partial == whole.prefix + whole.partial);
    }

    // The longest line of the input as it came (before any repetition).
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : body) {
        run = LineEnd(c) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    g_longestLineClass[SizeClass(longest)] = 1;

    // What the log holds next: the parser and the masking read it (the start
    // of its first lines: the protocol's own target covers long lines and
    // logs, and here every comparison the parser makes along a 64 KiB line
    // would pass through the fuzzer's hooks).
    LogLines& head = scratch.head;
    head.clear();
    for (std::size_t i = 0; i < split.lines.size() && i < kParsedLines; ++i)
        head.emplace_back(split.lines[i], 0, kParsedLength);
    ParameterSet model;
    ParseModemParameters(head, model);
    for (const std::string& line : head) {
        const std::string shown = MaskSecrets(line);
        Require(MaskSecrets(shown) == shown);
    }
    // What this input allocated goes again with it (the buffers keep their
    // room): an input that ends with more allocations than frees makes the
    // fuzzer look for a leak, which costs more than the input itself.
    split.lines.clear();
    whole.lines.clear();
    head.clear();
    return 0;
}
