#pragma once

// What the simulated modem's source files share and no user of the modem sees:
// the control bytes of the line, the group words, small text and descriptor
// helpers, and the private parts of SimModem (the message store with the open
// dialogue, and the form of a reply).

#include "SimModem.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace mero::sim {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEsc = 27;
constexpr char kCtrlZ = 26;

// The groups in the order in which "AT+T SEND=?" reports them.
constexpr std::array<std::string_view, 7> kGroupWords = {"ALL",   "SMS",  "Express",  "Fax",
                                                         "EMail", "POP3", "TransMode"};
// Groups whose SEND dialogue carries a message that the modem keeps in its store.
constexpr std::array<std::string_view, 4> kMessageGroups = {"SMS", "Express", "Fax", "EMail"};

[[noreturn]] inline void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

inline void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

bool contains(const auto& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The text between the double quotes of a value written "..." that ends the
// command; nothing when the quotes are missing.
inline std::optional<std::string> unquote(std::string_view text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return std::nullopt;
    }
    return std::string(text.substr(1, text.size() - 2));
}

// The clock value a setter gives, as it is stored: itself when it is a clock
// value "yyyy/MM/dd,{time},{zone}", nothing otherwise.
std::optional<std::string> clockValue(std::string_view value);

struct StoredMessage
{
    int id = 0;
    std::string type;
    std::string partyKey; // "From" for a received message, "To" for a sent one
    std::string party;
    std::string time;
    std::vector<std::string> lines;
};

struct SimModem::State
{
    std::vector<StoredMessage> messages;
    // The open prompt dialogue: the group of its SEND command and the text
    // lines received so far.
    std::string dialogueGroup;
    std::vector<std::string> dialogueLines;
    // Its SEND command line and when that line's first byte arrived.
    std::string dialogueSendLine;
    long long dialogueSendAtUs = 0;
};

// Now on the wall clock, in microseconds since the epoch.
long long WallClockUs();

// Answer lines, each sent framed as CR LF text CR LF, and optionally the
// prompt CR LF "> " after them.
struct SimModem::Reply
{
    std::vector<std::string> lines;
    bool prompt = false;

    static Reply ok() { return Reply{{"OK"}, false}; }
    static Reply error() { return Reply{{"ERROR"}, false}; }
    static Reply promptOnly() { return Reply{{}, true}; }
    static Reply of(LineAnswer answer)
    {
        switch (answer) {
        case LineAnswer::Prompt:
            return promptOnly();
        case LineAnswer::Ok:
            return ok();
        case LineAnswer::Error:
            return error();
        case LineAnswer::None:
            break;
        }
        return {};
    }
    bool empty() const { return lines.empty() && !prompt; }
};

} // namespace mero::sim
