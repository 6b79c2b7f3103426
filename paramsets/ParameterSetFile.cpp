/*
 * Turns a parameter set into the text of a file and back, and does the file reading and writing.
 * On the way out the lines are built from the model, joined into bytes and written; on the way in
 * the bytes are read, split into lines, tested for at least one known line and then parsed into
 * the model. The functions share no state and pass strings and line lists between them. Failures
 * of reading and writing leave as exceptions that carry the path and the reason.
 */
#include "ParameterSetFile.h"

#include "CommandBuilders.h"
#include "SaveTarget.h"
#include "SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mero {

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr std::size_t kReadChunk = 64 * 1024;

// Does not return, so the callers carry on after a failed check without a return of their own.
// Path and reason also travel apart from the full message.
[[noreturn]] void FailSave(const std::string& path, const std::string& reason)
{
    throw ParameterSetFileError("Cannot save the parameter set to \"" + path + "\": " + reason, path, reason);
}

[[noreturn]] void FailLoad(const std::string& path, const std::string& reason)
{
    throw ParameterSetFileError("Cannot load the parameter set from \"" + path + "\": " + reason, path,
                                reason);
}

// One write may take only part of the bytes: of 10 bytes with 4 taken, the view moves on and the
// next round offers the other 6. A call interrupted by a signal is repeated; after another error
// errno still holds its cause.
bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// "AT+T Speaker="Max"" -> "AT+T Speaker:"Max"": only the first "=" changes.
std::string AsFileLine(std::string command)
{
    const std::size_t equals = command.find('=');
    if (equals != std::string::npos)
        command[equals] = ':';
    return command;
}

} // namespace

// Has its own wording because the file could be read and only its content is refused.
NotAParameterSetError::NotAParameterSetError(const std::string& path)
    : ParameterSetFileError("\"" + path +
                                "\" is not a parameter set: none of its lines is a setting or a group",
                            path, "none of its lines is a setting or a group")
{
}

// Accepts "+T Name:" and "AT+T Name:" for a known setting, and AT+T SEND=" followed by a known
// group, after optional blanks or tabs. Case counts, which is why Verbose is listed in two
// spellings. What follows the colon or the group's name is not examined.
bool IsParameterSetLine(std::string_view line)
{
    static constexpr std::string_view kSettings[] = {"Verbose", "VERBOSE", "Answer",      "Speaker",
                                                     "MSN",     "Redial",  "RedialDelay", "DialRules"};
    static constexpr std::string_view kGroups[] = {"ALL",   "SMS",  "Express",  "Fax",
                                                   "EMail", "POP3", "TransMode"};
    const auto startsWith = [](std::string_view text, std::string_view start) {
        return text.substr(0, start.size()) == start;
    };
    const auto isSetting = [&startsWith](std::string_view rest) {
        for (const std::string_view name : kSettings) {
            // The colon must follow directly: "RedialDelay:" fails against "Redial", where a "D"
            // comes next, and matches at its own entry. The size test keeps the index inside the
            // text.
            if (startsWith(rest, name) && rest.size() > name.size() && rest[name.size()] == ':')
                return true;
        }
        return false;
    };
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    line.remove_prefix(first);
    if (startsWith(line, "+T "))
        return isSetting(line.substr(3));
    if (!startsWith(line, "AT+T "))
        return false;
    const std::string_view command = line.substr(5);
    if (startsWith(command, "SEND=\"")) {
        const std::string_view rest = command.substr(6);
        return std::any_of(std::begin(kGroups), std::end(kGroups),
                           [&](std::string_view group) { return startsWith(rest, group); });
    }
    return isSetting(command);
}

std::vector<std::string> BuildParameterSetLines(ParameterSet& model)
{
    // The braces evaluate in order, so the defaults are stored in file order.
    return {
        AsFileLine(BuildVerboseCommand(model)),
        AsFileLine(BuildAnswerCommand(model)),
        BuildAllCommand(model),
        BuildSmsCommand(model),
        BuildExpressCommand(model),
        BuildFaxCommand(model),
        BuildEMailCommand(model),
        BuildPop3Command(model),
        BuildTransModeCommand(model),
        AsFileLine(BuildSpeakerCommand(model)),
        AsFileLine(BuildMsnCommand(model)),
        AsFileLine(BuildRedialCommand(model)),
        AsFileLine(BuildRedialDelayCommand(model)),
        AsFileLine(BuildDialRulesCommand(model)),
    };
}

// The last line gets its CR LF too; SplitParameterSetLines adds no empty line for it.
std::string FormatParameterSet(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += kCr;
        bytes += kLf;
    }
    return bytes;
}

// CR, LF and CR LF each end a line, and empty lines are kept: "a", CR LF, CR LF, "b" gives "a", ""
// and "b".
LogLines SplitParameterSetLines(std::string_view bytes)
{
    LogLines lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c != kCr && c != kLf) {
            ++i;
            continue;
        }
        lines.emplace_back(bytes.substr(start, i - start));
        // CR LF is one line end; LF CR is two.
        i += (c == kCr && i + 1 < bytes.size() && bytes[i + 1] == kLf) ? 2 : 1;
        start = i;
    }
    // Text after the last line end still counts as a line; empty input gives none.
    if (start < bytes.size())
        lines.emplace_back(bytes.substr(start));
    return lines;
}

void ParseParameterSet(const LogLines& lines, ParameterSet& model)
{
    ParseModemParameters(lines, model);
    // Line 1 is the Verbose setter as the console sends it,
    //   AT+T VERBOSE:"ON"
    // in capitals, where the modem answers +T Verbose: "On" (read above). A
    // file without the setter form keeps what the answer form said.
    const std::string verbose = GetSettingValue(lines, "VERBOSE");
    // Any other value that is not empty, "On" included, turns Verbose off.
    if (!verbose.empty())
        model.Misc.Verbose = verbose == "ON";
}

void WriteParameterSetFile(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        FailSave(path, SystemReason(ENOENT));
    const ReplaceFailure failure = ReplaceFile(path, [bytes](int fd) { return WriteAll(fd, bytes); });
    if (failure.failed())
        FailSave(path, failure.reason);
}

std::string ReadParameterSetFile(const std::string& path)
{
    // O_NONBLOCK: a named pipe chosen by mistake must not hang the window
    // waiting for a writer; it is refused below like any other non-file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        FailLoad(path, SystemReason(errno));
    // Closes the descriptor on each way out, the exceptions thrown below included.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st
    {
    };
    // Asks about the open descriptor, not the path, so the checks apply to the very file that is
    // read.
    if (::fstat(fd, &st) != 0)
        FailLoad(path, SystemReason(errno));
    if (!S_ISREG(st.st_mode))
        FailLoad(path, std::string(kNotARegularFile));
    auto tooLarge = [&path](std::size_t size) {
        FailLoad(path, "the file holds " + std::to_string(size) + " bytes; a parameter set holds at most " +
                           std::to_string(kMaxParameterSetBytes));
    };
    // Tested before the reserve, so that an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxParameterSetBytes)
        tooLarge(static_cast<std::size_t>(st.st_size));

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailLoad(path, SystemReason(errno));
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same bound.
        if (bytes.size() > kMaxParameterSetBytes)
            tooLarge(bytes.size());
    }
    return bytes;
}

LogLines ReadParameterSetLines(const std::string& path)
{
    LogLines lines = SplitParameterSetLines(ReadParameterSetFile(path));
    // One known line is enough, and unknown lines stay in the result. An empty file has no lines
    // and is refused here.
    if (std::none_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return IsParameterSetLine(line); }))
        throw NotAParameterSetError(path);
    return lines;
}

} // namespace mero
