#include "Transcript.h"

#include "AnswerParser.h"
#include "CodePage1252.h"
#include "SaveTarget.h"
#include "SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mero {

namespace {

using SystemClock = std::chrono::system_clock;

void AppendUtf8(std::string& out, char16_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The bytes as the log view shows them, in UTF-8.
void AppendShown(std::string& out, std::string_view bytes)
{
    for (const char c : MaskSecrets(bytes)) {
        AppendUtf8(out, ShownCharacter(static_cast<unsigned char>(c)));
    }
}

// "2026-12-21 04:20:01.002" in local time; withZone adds " +0100".
std::string LocalTime(SystemClock::time_point at, bool withZone)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();
    const std::time_t t = SystemClock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    length += static_cast<std::size_t>(
        std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis)));
    if (withZone) {
        length += std::strftime(text + length, sizeof text - length, " %z", &local);
    }
    return std::string(text, length);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

TranscriptFault LiveFault(const std::string& path, const std::string& what, const std::string& reason)
{
    return {"The transcript file " + path + " cannot be " + what + "; the session goes on without it",
            path + ": " + reason};
}

} // namespace

// --- the record ---

Transcript::Transcript(std::string device, TranscriptBounds bounds)
    : m_devices{std::move(device)}, m_bounds(bounds), m_begun(SystemClock::now())
{
}

void Transcript::setDevice(const std::string& device)
{
    // A session sees a few devices, each perhaps many times: each is kept once.
    const auto known = std::find(m_devices.begin(), m_devices.end(), device);
    m_device = static_cast<std::uint32_t>(known - m_devices.begin());
    if (known == m_devices.end()) {
        m_devices.push_back(device);
    }
}

const std::string& Transcript::deviceOf(const TranscriptEntry& entry) const
{
    static const std::string none;
    return entry.device < m_devices.size() ? m_devices[entry.device] : none;
}

void Transcript::sent(std::string_view bytes)
{
    add(TranscriptEntry::Way::Sent, bytes);
}

void Transcript::received(std::string_view line)
{
    add(TranscriptEntry::Way::Received, line);
}

void Transcript::add(TranscriptEntry::Way way, std::string_view bytes)
{
    if (m_entries.size() >= m_bounds.entries || m_bytes + bytes.size() > m_bounds.bytes) {
        makeRoom(bytes.size());
    }
    m_entries.push_back({SystemClock::now(), way, std::string(bytes), m_device});
    m_bytes += bytes.size();
    if (m_liveFile != nullptr) {
        m_liveFile->append(m_entries.back(), device());
    }
}

void Transcript::makeRoom(std::size_t incoming)
{
    // The oldest entries go in one block, as the log's lines do.
    const std::size_t atLeast =
        m_entries.size() >= m_bounds.entries ? std::max<std::size_t>(m_bounds.block, 1) : 0;
    const std::size_t byteTarget = m_bounds.bytes - m_bounds.bytes / 8;
    std::size_t count = 0;
    while (count < m_entries.size() && (count < atLeast || m_bytes + incoming > byteTarget)) {
        m_bytes -= m_entries.front().bytes.size();
        m_entries.pop_front();
        ++count;
    }
    m_dropped += count;
}

// --- the text form ---

std::string TranscriptHeader(SystemClock::time_point begun)
{
    return "# MERO transcript, begun " + LocalTime(begun, true) + "; passwords are masked as in the log";
}

std::string TranscriptDroppedNote(std::size_t count)
{
    return "# " + std::to_string(count) + " earlier entries dropped to keep the transcript within its bound";
}

std::string TranscriptLine(const TranscriptEntry& entry, std::string_view device)
{
    std::string line = LocalTime(entry.at, false);
    if (!device.empty()) {
        // The path as the system names it, but a control byte in it (a
        // setting or an argument can hold one) shown as its picture, so that
        // it cannot break the one line an entry takes.
        line += " [";
        for (const char c : device) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7f) {
                AppendUtf8(line, ShownCharacter(b));
            } else {
                line.push_back(c);
            }
        }
        line += ']';
    }
    line += entry.way == TranscriptEntry::Way::Sent ? " TX " : " RX ";
    AppendShown(line, entry.bytes);
    return line;
}

std::string RenderTranscript(const Transcript& transcript)
{
    std::string text = TranscriptHeader(transcript.begun()) + '\n';
    if (transcript.droppedEntries() > 0) {
        text += TranscriptDroppedNote(transcript.droppedEntries()) + '\n';
    }
    for (const TranscriptEntry& entry : transcript.entries()) {
        text += TranscriptLine(entry, transcript.deviceOf(entry));
        text += '\n';
    }
    return text;
}

TranscriptFault SaveTranscript(const Transcript& transcript, const std::string& path)
{
    const ReplaceFailure failure = ReplaceFile(path, [&transcript](int fd) {
        // Written in pieces, so that a full record is never held twice.
        constexpr std::size_t kPiece = 64 * 1024;
        std::string piece = TranscriptHeader(transcript.begun()) + '\n';
        if (transcript.droppedEntries() > 0) {
            piece += TranscriptDroppedNote(transcript.droppedEntries()) + '\n';
        }
        for (const TranscriptEntry& entry : transcript.entries()) {
            piece += TranscriptLine(entry, transcript.deviceOf(entry));
            piece += '\n';
            if (piece.size() >= kPiece) {
                if (!WriteAll(fd, piece)) {
                    return false;
                }
                piece.clear();
            }
        }
        return WriteAll(fd, piece);
    });
    if (failure.failed()) {
        return {"The transcript cannot be saved as " + path, failure.file + ": " + failure.reason};
    }
    return {};
}

// --- the live file ---

TranscriptFile::TranscriptFile(std::string path, std::function<void(const TranscriptFault&)> onFault)
    : m_path(std::move(path)), m_onFault(std::move(onFault))
{
    TranscriptFault fault;
    {
        const std::lock_guard lock(m_mutex);
        // The rule of the saves: a regular file that may be written, or none.
        // A file its owner made read-only stays untouched even by the
        // superuser, and a named pipe or a device is no transcript.
        const SaveTarget found = FindSaveTarget(m_path);
        // O_NONBLOCK: not held up by a named pipe put there meanwhile.
        m_fd = found.refused()
                   ? -1
                   : ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
        struct stat status
        {
        };
        if (found.refused()) {
            failLocked("opened", found.refusal);
        } else if (m_fd < 0) {
            failLocked("opened", errno);
        } else if (::fstat(m_fd, &status) == 0 && !S_ISREG(status.st_mode)) {
            failLocked("opened", std::string(kNotARegularFile));
        } else {
            ::fcntl(m_fd, F_SETFL, O_APPEND);
            writeLocked(TranscriptHeader(SystemClock::now()) + '\n');
        }
        fault = m_fault;
    }
    if (fault.failed() && m_onFault) {
        m_onFault(fault);
    }
}

TranscriptFile::~TranscriptFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TranscriptFile::append(const TranscriptEntry& entry, std::string_view device)
{
    const std::string line = TranscriptLine(entry, device) + '\n';
    TranscriptFault fault;
    {
        const std::lock_guard lock(m_mutex);
        if (m_fd < 0) {
            return;
        }
        writeLocked(line);
        if (m_fd >= 0) {
            return;
        }
        fault = m_fault;
    }
    if (m_onFault) {
        m_onFault(fault);
    }
}

TranscriptFault TranscriptFile::fault() const
{
    const std::lock_guard lock(m_mutex);
    return m_fault;
}

void TranscriptFile::writeLocked(const std::string& line)
{
    if (!WriteAll(m_fd, line)) {
        failLocked("written", errno);
    }
}

void TranscriptFile::failLocked(const std::string& what, int error)
{
    failLocked(what, SystemReason(error));
}

void TranscriptFile::failLocked(const std::string& what, const std::string& reason)
{
    m_fault = LiveFault(m_path, what, reason);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace mero
