#include "SimModem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace mero::sim {

using namespace std::chrono_literals;

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEsc = 27;
constexpr char kCtrlZ = 26;

// A command line longer than this keeps only its first characters; the rest is
// dropped, so that a console that never sends CR cannot exhaust memory.
constexpr std::size_t kMaxLineLength = 64 * 1024;
// Gap between the bytes of an answer under SplitAnswers.
constexpr auto kSplitGap = 2ms;
// How often a write into a full line looks whether the modem is stopping.
constexpr auto kWriteRetry = 50ms;

constexpr std::string_view kExtendedPrefix = "AT+T ";

// The groups in the order in which "AT+T SEND=?" reports them.
constexpr std::array<std::string_view, 7> kGroupWords = {"ALL",   "SMS",  "Express",  "Fax",
                                                         "EMail", "POP3", "TransMode"};
// Groups whose SEND dialogue carries a message that the modem keeps in its store.
constexpr std::array<std::string_view, 4> kMessageGroups = {"SMS", "Express", "Fax", "EMail"};

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void closeFd(int& fd)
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
std::optional<std::string> unquote(std::string_view text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return std::nullopt;
    }
    return std::string(text.substr(1, text.size() - 2));
}

// A message number as the store commands carry it: decimal digits only.
std::optional<int> messageNumber(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

using Accept = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> anyValue(std::string_view value)
{
    return std::string(value);
}

std::optional<std::string> oneOf(std::string_view value, std::initializer_list<std::string_view> items)
{
    if (std::find(items.begin(), items.end(), value) == items.end()) {
        return std::nullopt;
    }
    return std::string(value);
}

// The modem takes "ON" and "OFF" for verbose reports and reports them as "On"
// and "Off".
std::optional<std::string> verboseValue(std::string_view value)
{
    if (value == "ON") {
        return std::string("On");
    }
    if (value == "OFF") {
        return std::string("Off");
    }
    return std::nullopt;
}

std::optional<std::string> speakerValue(std::string_view value)
{
    return oneOf(value, {"Off", "Min", "Middle", "Max"});
}

std::optional<std::string> onOffValue(std::string_view value)
{
    return oneOf(value, {"On", "Off"});
}

// Redial attempts 0 to 9, or a single blank for "no redial setting".
std::optional<std::string> redialValue(std::string_view value)
{
    return oneOf(value, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " "});
}

std::optional<std::string> redialDelayValue(std::string_view value)
{
    return oneOf(value, {"30", "45", "60", "90", "120", "150", "180", "210", "240", "270", "300"});
}

// Dialling rule and dial-tone rule, for example "Pulse,NoWaitForDialTone".
std::optional<std::string> dialRulesValue(std::string_view value)
{
    for (std::string_view dialling : {"Tone", "Pulse"}) {
        for (std::string_view waiting : {",WaitForDialTone", ",NoWaitForDialTone"}) {
            if (value.size() == dialling.size() + waiting.size() && value.starts_with(dialling) &&
                value.ends_with(waiting)) {
                return std::string(value);
            }
        }
    }
    return std::nullopt;
}

// The modem's clock value "yyyy/MM/dd,{time},{zone}": the time as hours (one
// or two digits), minutes and seconds with any separator and an optional AM or
// PM marker after a blank, the zone as an optional sign and four digits. The
// form of the time is kept, so that a running clock reports it as it was set.
struct ClockValue
{
    std::chrono::sys_seconds at; // date and time of day, counted as if UTC
    std::size_t hourDigits = 2;
    char firstSeparator = ':';
    char secondSeparator = ':';
    std::string marker; // " AM", " pm", ... as received; empty for a 24-hour time
    std::string zone;
};

// Reads count digits (or, with minimum below count, between minimum and count).
std::optional<int> readNumber(std::string_view text, std::size_t& at, std::size_t minimum, std::size_t count)
{
    std::size_t n = 0;
    int value = 0;
    while (n < count && at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9') {
        value = value * 10 + (text[at + n] - '0');
        ++n;
    }
    if (n < minimum) {
        return std::nullopt;
    }
    at += n;
    return value;
}

std::optional<ClockValue> parseClock(std::string_view value)
{
    using namespace std::chrono;
    const std::size_t firstComma = value.find(',');
    const std::size_t secondComma =
        value.find(',', firstComma + (firstComma == std::string_view::npos ? 0 : 1));
    if (firstComma == std::string_view::npos || secondComma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view date = value.substr(0, firstComma);
    const std::string_view time = value.substr(firstComma + 1, secondComma - firstComma - 1);
    const std::string_view zone = value.substr(secondComma + 1);

    std::size_t at = 0;
    const auto y = readNumber(date, at, 4, 4);
    const bool slash1 = at < date.size() && date[at++] == '/';
    const auto m = readNumber(date, at, 1, 2);
    const bool slash2 = at < date.size() && date[at++] == '/';
    const auto d = readNumber(date, at, 1, 2);
    if (!y || !m || !d || !slash1 || !slash2 || at != date.size()) {
        return std::nullopt;
    }
    const year_month_day day{year(*y), month(static_cast<unsigned>(*m)),
                             std::chrono::day(static_cast<unsigned>(*d))};
    if (!day.ok()) {
        return std::nullopt;
    }

    ClockValue clock;
    at = 0;
    const auto hour = readNumber(time, at, 1, 2);
    clock.hourDigits = at;
    if (!hour || at >= time.size()) {
        return std::nullopt;
    }
    clock.firstSeparator = time[at++];
    const auto minute = readNumber(time, at, 2, 2);
    if (!minute || at >= time.size()) {
        return std::nullopt;
    }
    clock.secondSeparator = time[at++];
    const auto second = readNumber(time, at, 2, 2);
    if (!second || clock.firstSeparator == ' ' || clock.secondSeparator == ' ') {
        return std::nullopt;
    }
    clock.marker = std::string(time.substr(at));
    int hour24 = *hour;
    if (clock.marker.empty()) {
        if (*hour > 23) {
            return std::nullopt;
        }
    } else {
        std::string word = clock.marker.substr(1);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](char c) { return static_cast<char>(c & ~0x20); });
        if (clock.marker[0] != ' ' || (word != "AM" && word != "PM") || *hour < 1 || *hour > 12) {
            return std::nullopt;
        }
        hour24 = *hour % 12 + (word == "PM" ? 12 : 0);
    }
    if (*minute > 59 || *second > 59) {
        return std::nullopt;
    }

    at = zone.starts_with('+') || zone.starts_with('-') ? 1 : 0;
    const auto hh = readNumber(zone, at, 2, 2);
    const auto mm = readNumber(zone, at, 2, 2);
    if (!hh || !mm || at != zone.size() || *hh > 14 || *mm > 59) {
        return std::nullopt;
    }
    clock.zone = std::string(zone);
    clock.at = sys_days(day) + hours(hour24) + minutes(*minute) + seconds(*second);
    return clock;
}

std::string twoDigits(unsigned value)
{
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// The clock value later seconds after it was read, in the form it was read.
std::string formatClock(const ClockValue& clock, std::chrono::seconds later)
{
    using namespace std::chrono;
    const sys_seconds at = clock.at + later;
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    unsigned hour = static_cast<unsigned>(time.hours().count());
    std::string marker = clock.marker;
    if (!marker.empty()) {
        // Keep the marker's letter case; only AM and PM swap.
        const bool lower = marker[1] == 'a' || marker[1] == 'p';
        marker[1] = hour < 12 ? (lower ? 'a' : 'A') : (lower ? 'p' : 'P');
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    std::string hourText = twoDigits(hour);
    if (clock.hourDigits == 1 && hour < 10) {
        hourText.erase(0, 1);
    }
    return std::to_string(static_cast<int>(date.year())) + "/" +
           twoDigits(static_cast<unsigned>(date.month())) + "/" +
           twoDigits(static_cast<unsigned>(date.day())) + "," + hourText + clock.firstSeparator +
           twoDigits(static_cast<unsigned>(time.minutes().count())) + clock.secondSeparator +
           twoDigits(static_cast<unsigned>(time.seconds().count())) + marker + "," + clock.zone;
}

std::optional<std::string> clockValue(std::string_view value)
{
    if (!parseClock(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

// One single setting: the word of its query ("AT+T {query}?"), the word of its
// setter ("AT+T {setter}="..."") and the name under which answers report it.
struct SettingWord
{
    std::string_view query;
    std::string_view setter;
    std::string_view name;
    Accept accept;
};

constexpr std::array<SettingWord, 8> kSettingWords = {{
    {"VERBOSE", "VERBOSE", "Verbose", verboseValue},
    {"SPEAKER", "Speaker", "Speaker", speakerValue},
    {"MSN", "MSN", "MSN", anyValue},
    {"ANSWER", "Answer", "Answer", onOffValue},
    {"REDIAL", "Redial", "Redial", redialValue},
    {"REDIALDELAY", "RedialDelay", "RedialDelay", redialDelayValue},
    {"DIALRULES", "DialRules", "DialRules", dialRulesValue},
    {"TIME", "TIME", "Time", clockValue},
}};

const SettingWord* findSetting(std::string_view word, std::string_view SettingWord::*field)
{
    for (const SettingWord& setting : kSettingWords) {
        if (setting.*field == word) {
            return &setting;
        }
    }
    return nullptr;
}

// The pairs of a group travel with "; " between them, TransMode's with ";".
std::string_view groupSeparator(std::string_view group)
{
    return group == "TransMode" ? ";" : "; ";
}

} // namespace

// ---------------------------------------------------------------------------
// Pty

Pty::Pty(const std::string& linkPath)
{
    auto fail = [this](const std::string& what) {
        const int saved = errno;
        closeFd(m_slaveKeep);
        closeFd(m_master);
        errno = saved;
        throwErrno(what);
    };

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        throwErrno("posix_openpt");
    }
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        fail("grantpt/unlockpt");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(m_master, name.data(), name.size()) != 0) {
        fail("ptsname");
    }
    m_slavePath = name.data();

    // Kept open for the whole life of the pair: while any slave descriptor is
    // open the master never reads EIO, so the console may close and reopen the
    // device as often as it likes.
    m_slaveKeep = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveKeep < 0) {
        fail("open " + m_slavePath);
    }
    // Raw: the line discipline neither echoes nor turns CR into LF, and ESC,
    // Ctrl-Z, XON and XOFF pass as plain bytes.
    termios raw{};
    if (::tcgetattr(m_slaveKeep, &raw) != 0) {
        fail("tcgetattr " + m_slavePath);
    }
    ::cfmakeraw(&raw);
    if (::tcsetattr(m_slaveKeep, TCSANOW, &raw) != 0) {
        fail("tcsetattr " + m_slavePath);
    }
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail("fcntl O_NONBLOCK");
    }

    if (!linkPath.empty()) {
        struct stat info
        {
        };
        if (::lstat(linkPath.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode)) {
                errno = EEXIST;
                fail(linkPath + " exists and is not a symbolic link");
            }
            if (::unlink(linkPath.c_str()) != 0) {
                fail("unlink " + linkPath);
            }
        }
        if (::symlink(m_slavePath.c_str(), linkPath.c_str()) != 0) {
            fail("symlink " + linkPath);
        }
        m_linkPath = linkPath;
    }
}

Pty::~Pty()
{
    hangUp();
    if (m_linkPath.empty()) {
        return;
    }
    // Remove the link only while it is still ours: another modem may have
    // taken the path over since.
    std::array<char, 256> target{};
    const ssize_t n = ::readlink(m_linkPath.c_str(), target.data(), target.size() - 1);
    if (n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)) == m_slavePath) {
        ::unlink(m_linkPath.c_str());
    }
}

void Pty::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_master < 0) {
            errno = EBADF;
            throwErrno("write to a hung-up line");
        }
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{m_master, POLLOUT, 0};
            ::poll(&out, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            throwErrno("write " + m_slavePath);
        }
    }
}

std::string Pty::read(std::chrono::milliseconds timeout)
{
    std::string bytes;
    if (m_master < 0) {
        return bytes;
    }
    pollfd in{m_master, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(timeout.count())) <= 0 || !(in.revents & POLLIN)) {
        return bytes;
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string Pty::readUntil(std::string_view terminator, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes;
    while (!bytes.ends_with(terminator)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            break;
        }
        bytes += read(left);
    }
    return bytes;
}

void Pty::hangUp()
{
    closeFd(m_master);
    closeFd(m_slaveKeep);
}

// ---------------------------------------------------------------------------
// SimModem state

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
};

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

SimModem::SimModem(const std::string& linkPath) : m_pty(linkPath), m_state(std::make_unique<State>())
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
    m_wakeRead = fds[0];
    m_wakeWrite = fds[1];

    m_groups["ALL"] = {{"DialPrefix", "0"}, {"ModemName", "VORN-SIM"}, {"ModemNumber", "0301234567"}};
    m_groups["SMS"] = {{"ServiceCentreNumber", "01722270333"}, {"To", "01711234567"}, {"Type", "PSTN"}};
    m_groups["Express"] = {{"Dial", "0309876543"}, {"To", "Front desk"}, {"From", "Lab 2"}};
    m_groups["Fax"] = {{"Dial", "0301234599"}};
    m_groups["EMail"] = {
        {"Dial", "019160"},  {"To", "anna.berg@example.net"}, {"From", "sim@vorn.example"},
        {"PPPUser", "vorn"}, {"PPPPassword", "ppp-secret"},   {"SMTPMailserver", "smtp.example.net"},
        {"Flags", "PbS"}};
    m_groups["POP3"] = {
        {"Dial", "019160"},      {"PPPUser", "vorn"},        {"PPPPassword", "ppp-secret"},
        {"Username", "simuser"}, {"Password", "pop-secret"}, {"POP3Mailserver", "pop.example.net"},
        {"Flags", "d"}};
    m_groups["TransMode"] = {
        {"Enabled", "On"},        {"Com", "C2"}, {"Baudrate", "19200"}, {"Format", "7E1"},
        {"Handshake", "XONXOFF"}, {"Keep", "0"}, {"Password", "secret"}};

    m_settings = {{"Verbose", "On"},
                  {"Speaker", "Middle"},
                  {"MSN", "12345"},
                  {"Answer", "On"},
                  {"Redial", "3"},
                  {"RedialDelay", "90"},
                  {"DialRules", "Tone,WaitForDialTone"},
                  {"Time", "2026/12/20,14:05:09,+0100"}};

    m_state->messages = {
        {1, "SMS", "From", "01711234567", "2026/12/19,09:12:44", {"Meeting moved to 10:30, same room."}},
        {2,
         "EMail",
         "From",
         "anna.berg@example.net",
         "2026/12/19,17:40:02",
         {"Quarterly figures", "Hello,", "the figures are attached to the fax we sent.", "Anna"}},
        {3, "Express", "From", "0309876543", "2026/12/20,08:01:15", {"Parcel", "Your parcel arrives today."}},
        // Number 4 was deleted; the next message takes it.
        {5, "SMS", "To", "01719876543", "2026/12/19,11:30:00", {"Running ten minutes late."}},
        {6,
         "Fax",
         "To",
         "0301234599",
         "2026/12/19,12:02:31",
         {"Order 4711", "Please deliver 20 units.", "Thanks"}},
        {7,
         "EMail",
         "To",
         "anna.berg@example.net",
         "2026/12/19,18:15:47",
         {"Re: Quarterly figures", "Thank you, received."}},
        {8,
         "Express",
         "To",
         "Front desk",
         "2026/12/20,07:45:00",
         {"Keys", "Keys are at the porter's lodge."}},
        {9, "Fax", "To", "0407654321", "2026/12/20,09:20:05", {"Invoice", "See attached."}},
        {10, "SMS", "From", "01761112233", "2026/12/20,10:03:12", {"Call me back, please."}},
    };
}

SimModem::~SimModem()
{
    stop();
    closeFd(m_wakeRead);
    closeFd(m_wakeWrite);
}

// ---------------------------------------------------------------------------
// Running

void SimModem::start()
{
    if (m_thread.joinable()) {
        return;
    }
    m_abortWrites = false;
    m_running = true;
    m_thread = std::thread([this] { loop(); });
}

void SimModem::stop()
{
    m_running = false;
    m_abortWrites = true;
    wake();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

void SimModem::run()
{
    m_abortWrites = false;
    m_running = true;
    loop();
}

void SimModem::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost when this fails.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
}

void SimModem::drainWake()
{
    std::array<char, 64> sink{};
    while (::read(m_wakeRead, sink.data(), sink.size()) > 0) {
    }
}

// Waits for duration; false when the modem is told to stop meanwhile.
bool SimModem::pause(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (m_running) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            return true;
        }
        pollfd wakeUp{m_wakeRead, POLLIN, 0};
        if (::poll(&wakeUp, 1, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX))) > 0) {
            drainWake(); // the loop reads its state afresh, so the wake-up is not needed there
        }
    }
    return false;
}

void SimModem::hangUpLine()
{
    std::lock_guard lock(m_writeMutex);
    m_pty.hangUp();
}

void SimModem::loop()
{
    {
        std::lock_guard lock(m_mutex);
        m_loopActive = true;
    }
    std::array<char, 4096> buffer{};
    while (m_running) {
        Fault fault = Fault::None;
        {
            std::lock_guard lock(m_mutex);
            fault = m_fault;
        }
        if (fault == Fault::HangUp) {
            hangUpLine();
        }
        // Under StopReading, and after a hang-up, only the wake pipe is watched:
        // the console's bytes stay in the line until it is full.
        const int master = m_pty.masterFd();
        const bool reading = master >= 0 && fault != Fault::StopReading;
        std::array<pollfd, 2> fds{{{m_wakeRead, POLLIN, 0}, {master, POLLIN, 0}}};
        if (::poll(fds.data(), reading ? 2 : 1, -1) < 0) {
            continue; // EINTR
        }
        if (fds[0].revents & POLLIN) {
            drainWake();
        }
        if (!reading || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
            for (ssize_t i = 0; i < n && m_running; ++i) {
                handleByte(buffer[static_cast<std::size_t>(i)]);
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            pause(50ms); // a failing line: do not spin on it
        }
    }
    Fault fault = Fault::None;
    {
        std::lock_guard lock(m_mutex);
        m_loopActive = false;
        fault = m_fault;
    }
    if (fault == Fault::HangUp) {
        hangUpLine();
    }
}

// ---------------------------------------------------------------------------
// Receiving

// The console ends each command line with CR and sends ESC and Ctrl-Z as single
// bytes. An LF is never part of a command and is passed over.
void SimModem::handleByte(char c)
{
    recordByte(c);
    switch (c) {
    case kCr: {
        std::string line;
        line.swap(m_lineBuffer);
        handleLine(line);
        break;
    }
    case kLf:
        break;
    case kEsc:
    case kCtrlZ:
        m_lineBuffer.clear(); // an unfinished command is cancelled, as on the modem's keypad
        handleControl(c);
        break;
    default:
        if (m_lineBuffer.size() < kMaxLineLength) {
            m_lineBuffer.push_back(c);
        }
        break;
    }
}

void SimModem::record(std::string bytes, bool control)
{
    Received item{std::move(bytes), control, std::chrono::steady_clock::now()};
    std::function<void(const Received&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_onReceived;
        if (m_recording) {
            m_received.push_back(item);
        }
    }
    m_receivedCv.notify_all();
    if (handler) {
        handler(item);
    }
}

// The dialogue record keeps every byte; a line begins after a CR or an end byte.
void SimModem::recordByte(char c)
{
    std::lock_guard lock(m_mutex);
    if (!m_recording) {
        return;
    }
    m_wire.push_back(c);
    if (c == kCr) {
        m_currentLineBegin = m_lineBegin;
        m_lineBegin = m_wire.size();
    } else if (c == kEsc || c == kCtrlZ) {
        m_lineBegin = m_wire.size();
    }
}

// With m_mutex held: the SEND line being answered begins a dialogue record.
void SimModem::openDialogue(const std::string& group, bool prompted)
{
    if (m_recording) {
        m_dialogues.push_back({group, std::min(m_currentLineBegin, m_wire.size()), m_wire.size(), prompted});
    }
}

void SimModem::handleLine(const std::string& line)
{
    record(line, false);
    Reply reply;
    bool echo = false;
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
        delay = m_delay;
        if (fault == Fault::Silent) {
            return;
        }
        echo = m_echo; // the echo setting in force when the line arrived
        if (fault == Fault::OnlyError) {
            reply = line.empty() ? Reply{} : Reply::error();
        } else {
            reply = respond(line);
        }
    }
    // The modem echoes a line as it came, CR included, ahead of its answer.
    if (echo) {
        writeOut(line + kCr, fault == Fault::SplitAnswers);
    }
    send(reply, fault, delay);
}

// Outside a dialogue ESC and Ctrl-Z change nothing; the console sends both
// before its first "AT" to close a dialogue that may still be open.
void SimModem::handleControl(char c)
{
    record(std::string(1, c), true);
    Reply reply;
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds verdictDelay{0};
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
        delay = m_delay;
        if (fault == Fault::Silent || fault == Fault::OnlyError || !m_inDialogue) {
            return;
        }
        reply = endDialogue(c);
        verdictDelay = m_verdictDelay;
    }
    // A late verdict: the modem works on the job meanwhile and reads nothing.
    if (!reply.empty() && verdictDelay > std::chrono::milliseconds(0) && !pause(verdictDelay)) {
        return;
    }
    send(reply, fault, delay);
}

// ---------------------------------------------------------------------------
// Commands (all run with m_mutex held)

SimModem::Reply SimModem::respond(const std::string& line)
{
    if (m_inDialogue) {
        // Message text: every line, the empty one too, is taken and prompted
        // for, unless the test has scripted other answers.
        m_state->dialogueLines.push_back(line);
        const std::size_t index = m_state->dialogueLines.size() - 1;
        return Reply::of(index < m_lineAnswers.size() ? m_lineAnswers[index] : LineAnswer::Prompt);
    }
    if (line.empty()) {
        return {};
    }
    if (line == "AT") {
        return Reply::ok();
    }
    if (line == "AT+VORN=2") {
        m_extended = true;
        return Reply::ok();
    }
    if (m_extended && line.starts_with(kExtendedPrefix)) {
        return respondExtended(std::string_view(line).substr(kExtendedPrefix.size()));
    }
    return Reply::error();
}

SimModem::Reply SimModem::respondExtended(std::string_view command)
{
    if (command == "SEND=?") {
        return reportGroups();
    }
    if (command.starts_with("SEND=")) {
        return storeGroup(command.substr(5));
    }
    if (command == "ECHO=\"ON\"" || command == "ECHO=\"OFF\"") {
        m_echo = command == "ECHO=\"ON\"";
        return Reply::ok();
    }
    if (command == "LIST") {
        return listMessages("ALL");
    }
    if (command.starts_with("LIST=")) {
        const auto type = unquote(command.substr(5));
        return type ? listMessages(*type) : Reply::error();
    }
    if (command.starts_with("READ=")) {
        return readMessage(command.substr(5));
    }
    if (command.starts_with("DELETE=")) {
        return deleteMessage(command.substr(7));
    }
    if (command.ends_with('?')) {
        return querySetting(command.substr(0, command.size() - 1));
    }
    const std::size_t equals = command.find('=');
    if (equals != std::string_view::npos) {
        return changeSetting(command.substr(0, equals), command.substr(equals + 1));
    }
    return Reply::error();
}

// "AT+T SEND=?": one line per group, its word and pairs in double quotes, as
// the SEND command that sets it writes them.
SimModem::Reply SimModem::reportGroups() const
{
    Reply reply;
    auto addGroup = [&reply](const std::string& group, const auto& pairs) {
        const std::string_view separator = groupSeparator(group);
        std::string text = "+T SEND: \"" + group;
        for (const auto& [key, value] : pairs) {
            text.append(separator).append(key).append(":").append(value);
        }
        reply.lines.push_back(text + "\"");
    };
    for (std::string_view word : kGroupWords) {
        if (auto it = m_groups.find(std::string(word)); it != m_groups.end()) {
            addGroup(it->first, it->second);
        }
    }
    for (const auto& [group, pairs] : m_groups) {
        if (!contains(kGroupWords, group)) {
            addGroup(group, pairs);
        }
    }
    reply.lines.push_back("OK");
    return reply;
}

// "AT+T SEND="{Group}; Key:value; ..."": the group word, then pairs split at ";"
// with one optional blank before each key, the key ending at the first ":".
// The pairs replace the group's pairs at once (an abandoned dialogue keeps
// them), and the prompt opens the dialogue for the message text.
SimModem::Reply SimModem::storeGroup(std::string_view quoted)
{
    const auto value = unquote(quoted);
    if (!value) {
        return Reply::error();
    }
    std::string_view rest = *value;
    const std::size_t groupEnd = rest.find(';');
    const std::string group(rest.substr(0, groupEnd));
    if (!contains(kGroupWords, group)) {
        return Reply::error();
    }
    const auto scripted = m_sendAnswers.find(group);
    const SendAnswer answer = scripted == m_sendAnswers.end() ? SendAnswer::Prompt : scripted->second;
    if (answer == SendAnswer::Error) {
        openDialogue(group, false);
        return Reply::error();
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    rest = groupEnd == std::string_view::npos ? std::string_view() : rest.substr(groupEnd + 1);
    while (groupEnd != std::string_view::npos) {
        const std::size_t end = rest.find(';');
        std::string_view piece = rest.substr(0, end);
        if (piece.starts_with(' ')) {
            piece.remove_prefix(1);
        }
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return Reply::error();
        }
        pairs.emplace_back(piece.substr(0, colon), piece.substr(colon + 1));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    m_groups[group] = std::move(pairs);
    if (answer == SendAnswer::Ok) {
        openDialogue(group, false);
        return Reply::ok();
    }
    m_inDialogue = true;
    m_state->dialogueGroup = group;
    m_state->dialogueLines.clear();
    openDialogue(group, true);
    return Reply::promptOnly();
}

// "AT+T {WORD}?": a line "+T {Name}: "{value}"".
SimModem::Reply SimModem::querySetting(std::string_view word) const
{
    const SettingWord* setting = findSetting(word, &SettingWord::query);
    if (!setting) {
        return Reply::error();
    }
    const auto it = m_settings.find(std::string(setting->name));
    const std::string value = setting->name == "Time"  ? clockReading()
                              : it == m_settings.end() ? std::string()
                                                       : it->second;
    return Reply{{"+T " + std::string(setting->name) + ": \"" + value + "\"", "OK"}, false};
}

// "AT+T {Word}="{value}"": stored when the value is one the setting takes.
SimModem::Reply SimModem::changeSetting(std::string_view word, std::string_view quoted)
{
    const SettingWord* setting = findSetting(word, &SettingWord::setter);
    const auto value = unquote(quoted);
    if (!setting || !value) {
        return Reply::error();
    }
    const auto stored = setting->accept(*value);
    if (!stored) {
        return Reply::error();
    }
    m_settings[std::string(setting->name)] = *stored;
    if (setting->name == "Time") {
        m_clockSetAt = std::chrono::steady_clock::now();
    }
    return Reply::ok();
}

// "AT+T LIST" and "AT+T LIST="{Type}"": one line per stored message of that
// type ("ALL": every type), in the order of their numbers.
SimModem::Reply SimModem::listMessages(std::string_view type) const
{
    if (type != "ALL" && !contains(kMessageGroups, type)) {
        return Reply::error();
    }
    std::vector<const StoredMessage*> listed;
    for (const StoredMessage& message : m_state->messages) {
        if (type == "ALL" || message.type == type) {
            listed.push_back(&message);
        }
    }
    std::sort(listed.begin(), listed.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    Reply reply;
    for (const StoredMessage* message : listed) {
        reply.lines.push_back("+T LIST: " + std::to_string(message->id) + "; Type:" + message->type + "; " +
                              message->partyKey + ":" + message->party + "; Time:" + message->time +
                              "; Lines:" + std::to_string(message->lines.size()));
    }
    reply.lines.push_back("OK");
    return reply;
}

// "AT+T READ={n}": a header line, the message's text lines as they were
// stored, then OK.
SimModem::Reply SimModem::readMessage(std::string_view number) const
{
    const auto id = messageNumber(number);
    const auto& messages = m_state->messages;
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [&id](const StoredMessage& message) { return id && message.id == *id; });
    if (it == messages.end()) {
        return Reply::error();
    }
    Reply reply;
    reply.lines.push_back("+T READ: " + std::to_string(it->id) + "; Type:" + it->type + "; " + it->partyKey +
                          ":" + it->party + "; Time:" + it->time);
    reply.lines.insert(reply.lines.end(), it->lines.begin(), it->lines.end());
    reply.lines.push_back("OK");
    return reply;
}

// Messages are kept in numbered places; a new one takes the lowest free number.
int SimModem::freeMessageNumber() const
{
    const auto& messages = m_state->messages;
    int number = 1;
    while (std::any_of(messages.begin(), messages.end(),
                       [number](const StoredMessage& message) { return message.id == number; })) {
        ++number;
    }
    return number;
}

SimModem::Reply SimModem::deleteMessage(std::string_view number)
{
    const auto id = messageNumber(number);
    auto& messages = m_state->messages;
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [&id](const StoredMessage& message) { return id && message.id == *id; });
    if (it == messages.end()) {
        return Reply::error();
    }
    messages.erase(it);
    return Reply::ok();
}

// Ctrl-Z ends the dialogue: a message with text goes into the store as sent to
// its recipient. ESC abandons it. The modem confirms both with its verdict,
// "OK" unless the test has set another; a message whose job failed is not kept.
SimModem::Reply SimModem::endDialogue(char endByte)
{
    State& state = *m_state;
    if (!m_dialogues.empty() && m_dialogues.back().open) {
        m_dialogues.back().end = m_wire.size();
        m_dialogues.back().open = false;
    }
    if (endByte == kCtrlZ && m_verdict == Verdict::Ok && contains(kMessageGroups, state.dialogueGroup) &&
        !state.dialogueLines.empty()) {
        StoredMessage message;
        message.id = freeMessageNumber();
        message.type = state.dialogueGroup;
        message.partyKey = "To";
        const std::string_view recipientKey = state.dialogueGroup == "Fax" ? "Dial" : "To";
        for (const auto& [key, value] : m_groups[state.dialogueGroup]) {
            if (key == recipientKey) {
                message.party = value;
            }
        }
        // The date and time fields of the modem clock.
        const std::string& clock = m_settings["Time"];
        message.time = clock.substr(0, clock.rfind(','));
        message.lines = std::move(state.dialogueLines);
        state.messages.push_back(std::move(message));
    }
    m_inDialogue = false;
    state.dialogueGroup.clear();
    state.dialogueLines.clear();
    return Reply::of(m_verdict == Verdict::Ok      ? LineAnswer::Ok
                     : m_verdict == Verdict::Error ? LineAnswer::Error
                                                   : LineAnswer::None);
}

// ---------------------------------------------------------------------------
// Sending

void SimModem::answer(const std::string& text)
{
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
        delay = m_delay;
    }
    send(Reply{{text}, false}, fault, delay);
}

// Each answer line goes out as CR LF text CR LF, the prompt as CR LF "> " with
// no line end; NoLineEnds leaves the CR LF out.
void SimModem::send(const Reply& reply, Fault fault, std::chrono::milliseconds delay)
{
    if (reply.empty()) {
        return;
    }
    if (fault == Fault::Delay && !pause(delay)) {
        return;
    }
    const std::string_view frame = fault == Fault::NoLineEnds ? "" : "\r\n";
    std::string bytes;
    for (const std::string& line : reply.lines) {
        bytes.append(frame).append(line).append(frame);
    }
    if (reply.prompt) {
        bytes.append(frame).append("> ");
    }
    writeOut(bytes, fault == Fault::SplitAnswers);
}

bool SimModem::writeOut(std::string_view bytes, bool split)
{
    std::lock_guard lock(m_writeMutex);
    if (!split) {
        return writeAll(bytes);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            if (m_abortWrites) {
                return false;
            }
            std::this_thread::sleep_for(kSplitGap);
        }
        if (!writeAll(bytes.substr(i, 1))) {
            return false;
        }
    }
    return true;
}

// Writes with m_writeMutex held. When the line is full it waits for room, and
// gives up only when the modem stops or the line is hung up.
bool SimModem::writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const int master = m_pty.masterFd();
        if (master < 0) {
            return false;
        }
        const ssize_t n = ::write(master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return false;
        }
        {
            std::lock_guard stateLock(m_mutex);
            if (m_fault == Fault::HangUp) {
                return false;
            }
        }
        if (m_abortWrites) {
            return false;
        }
        pollfd out{master, POLLOUT, 0};
        ::poll(&out, 1, static_cast<int>(kWriteRetry.count()));
    }
    return true;
}

void SimModem::inject(std::string_view bytes)
{
    writeOut(bytes, false);
}

// ---------------------------------------------------------------------------
// Parameters and record

void SimModem::setFault(Fault fault, std::chrono::milliseconds delay)
{
    bool loopActive = false;
    {
        std::lock_guard lock(m_mutex);
        m_fault = fault;
        m_delay = delay;
        loopActive = m_loopActive;
    }
    // The answering thread closes the line itself, so that it never polls or
    // reads a descriptor that is closed under it; without it, close here.
    if (fault == Fault::HangUp && !loopActive) {
        hangUpLine();
    }
    wake();
}

void SimModem::setGroup(const std::string& group,
                        const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::lock_guard lock(m_mutex);
    m_groups[group] = pairs;
}

void SimModem::setSetting(const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    m_settings[name] = value;
    if (name == "Time") {
        m_clockSetAt = std::chrono::steady_clock::now();
    }
}

void SimModem::setClockRunning(bool running)
{
    std::lock_guard lock(m_mutex);
    if (running == m_clockRunning) {
        return;
    }
    // A stopped clock keeps the time it showed; a started one goes on from it.
    m_settings["Time"] = clockReading();
    m_clockSetAt = std::chrono::steady_clock::now();
    m_clockRunning = running;
}

// With m_mutex held.
std::string SimModem::clockReading() const
{
    const auto it = m_settings.find("Time");
    const std::string value = it == m_settings.end() ? std::string() : it->second;
    const auto clock = m_clockRunning ? parseClock(value) : std::nullopt;
    if (!clock) {
        return value;
    }
    return formatClock(
        *clock, std::chrono::floor<std::chrono::seconds>(std::chrono::steady_clock::now() - m_clockSetAt));
}

std::string SimModem::setting(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_settings.find(name);
    return it == m_settings.end() ? std::string() : it->second;
}

std::string SimModem::groupValue(const std::string& group, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_groups.find(group);
    if (it == m_groups.end()) {
        return {};
    }
    for (const auto& [k, v] : it->second) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

std::vector<Received> SimModem::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void SimModem::clearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
    m_wire.clear();
    m_dialogues.clear();
    m_lineBegin = 0;
    m_currentLineBegin = 0;
}

std::string SimModem::receivedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_wire;
}

std::vector<Dialogue> SimModem::dialogues() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Dialogue> out;
    for (const DialogueSpan& span : m_dialogues) {
        const std::size_t end = span.open ? m_wire.size() : std::min(span.end, m_wire.size());
        const std::size_t begin = std::min(span.begin, end);
        out.push_back({span.group, m_wire.substr(begin, end - begin), span.open});
    }
    return out;
}

void SimModem::setSendAnswer(const std::string& group, SendAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_sendAnswers[group] = answer;
}

void SimModem::setDialogueAnswers(std::vector<LineAnswer> answers)
{
    std::lock_guard lock(m_mutex);
    m_lineAnswers = std::move(answers);
}

void SimModem::setVerdict(Verdict verdict, std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_verdict = verdict;
    m_verdictDelay = delay;
}

bool SimModem::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_receivedCv.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

void SimModem::setReceivedHandler(std::function<void(const Received&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_onReceived = std::move(handler);
}

void SimModem::setRecording(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recording = on;
}

} // namespace mero::sim
