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
#include <utility>

namespace mero {

using SystemClock = std::chrono::system_clock;

namespace {

// One to three bytes by the size of c: U+240D gives E2 90 8D. A surrogate is not joined with its
// partner, so c must be a whole character by itself.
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

// Each byte as the log view shows it, in UTF-8, worked out once.
struct ShownUtf8
{
    char text[256][3];
    unsigned char length[256];
    ShownUtf8()
    {
        for (int b = 0; b < 256; ++b) {
            std::string utf8;
            AppendUtf8(utf8, ShownCharacter(static_cast<unsigned char>(b)));
            length[b] = static_cast<unsigned char>(utf8.size());
            std::memcpy(text[b], utf8.data(), utf8.size());
        }
    }
};

// Whether all eight bytes of word are printable ASCII (0x20 to 0x7e): none
// below 0x20, none above 0x7e.
bool AllPlain(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t above = ((word + kOnes * (127 - 0x7e)) | word) & kHighs;
    return (below | above) == 0;
}

void AppendShownRun(std::string& out, std::string_view bytes)
{
    static const ShownUtf8 table;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Printable ASCII shows as itself: such runs are copied whole, looked
        // at eight bytes at a time.
        std::size_t plain = at;
        std::uint64_t word = 0;
        while (plain + sizeof word <= bytes.size() &&
               (std::memcpy(&word, bytes.data() + plain, sizeof word), AllPlain(word))) {
            plain += sizeof word;
        }
        while (plain < bytes.size() && bytes[plain] >= 0x20 && bytes[plain] < 0x7f) {
            ++plain;
        }
        out.append(bytes.data() + at, plain - at);
        if (plain == bytes.size()) {
            break;
        }
        const auto b = static_cast<unsigned char>(bytes[plain]);
        out.append(table.text[b], table.length[b]);
        at = plain + 1;
    }
}

// The bytes as the log view shows them, in UTF-8: the secret values masked as
// MaskSecrets masks them.
void AppendShown(std::string& out, std::string_view bytes)
{
    std::size_t copied = 0;
    SecretWalk walk(bytes);
    for (SecretSpan secret = walk.next(); secret.start != std::string_view::npos; secret = walk.next()) {
        AppendShownRun(out, bytes.substr(copied, secret.start - copied));
        out.append(kSecretMask);
        copied = secret.end;
    }
    AppendShownRun(out, bytes.substr(copied));
}

// "2026-12-21 04:20:01.002" in local time; withZone adds " +0100".
std::string LocalTime(SystemClock::time_point at, bool withZone)
{
    // Rounding down, not toward zero, keeps the remainder between 0 and 999: a quarter second
    // before the epoch becomes second -1 and 750 ms.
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

// Appends "2026-12-21 04:20:01.002" in local time.
void AppendLocalTime(std::string& out, SystemClock::time_point at, TranscriptSecond& last)
{
    const auto second = std::chrono::floor<std::chrono::seconds>(at);
    if (second != last.second) {
        const std::string full = LocalTime(second, false);
        last.second = second;
        last.text = full.substr(0, full.size() - 4); // without ".000"
    }
    const auto millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at - second).count());
    const char fraction[4] = {'.', static_cast<char>('0' + millis / 100),
                              static_cast<char>('0' + millis / 10 % 10),
                              static_cast<char>('0' + millis % 10)};
    out += last.text;
    out.append(fraction, sizeof fraction);
}

// Appends what an entry's line has before its bytes: its time, its device,
// its direction.
void AppendEntryHead(std::string& line, const TranscriptEntry& entry, std::string_view device,
                     TranscriptSecond& clock)
{
    AppendLocalTime(line, entry.at, clock);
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
}

// Appends one entry's line, without its LF.
void AppendEntryLine(std::string& line, const TranscriptEntry& entry, std::string_view device,
                     TranscriptSecond& clock)
{
    AppendEntryHead(line, entry, device, clock);
    AppendShown(line, entry.bytes);
}

// Goes on after a short write until nothing is left. On false, errno still holds the reason, and
// callers must read it before another call changes it.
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

// --- the entries ---

TranscriptEntries::Block::Block(char* memory, std::size_t size) : data(memory), capacity(size) {}

TranscriptEntries::Block::~Block()
{
    blocks::Give(data, capacity);
}

TranscriptEntries::Block::Block(Block&& other) noexcept
    : data(std::exchange(other.data, nullptr)), capacity(other.capacity), used(other.used), count(other.count)
{
}

namespace {

struct Head
{
    std::int64_t at;
    std::uint32_t size;
    std::uint32_t deviceAndWay; // device << 1, and 1 for Sent
};
static_assert(sizeof(Head) == TranscriptEntries::kHeadBytes);

Head HeadAt(const char* at)
{
    Head head{};
    std::memcpy(&head, at, sizeof head);
    return head;
}

} // namespace

TranscriptEntries::TranscriptEntries(const TranscriptEntries& other)
{
    for (const TranscriptEntry& entry : other) {
        push(entry.at, entry.way, entry.bytes, entry.device);
    }
}

TranscriptEntries& TranscriptEntries::operator=(const TranscriptEntries& other)
{
    if (this != &other) {
        TranscriptEntries copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TranscriptEntries::push(SystemClock::time_point at, TranscriptEntry::Way way, std::string_view bytes,
                             std::uint32_t device)
{
    const std::size_t need = kHeadBytes + bytes.size();
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < need) {
        const blocks::BlockPace::Block taken = m_pace.next(m_blocks.empty(), need);
        m_blocks.emplace_back(taken.data, taken.capacity);
    }
    Block& block = m_blocks.back();
    const Head head{static_cast<std::int64_t>(at.time_since_epoch().count()),
                    static_cast<std::uint32_t>(bytes.size()),
                    (device << 1) | (way == TranscriptEntry::Way::Sent ? 1U : 0U)};
    m_last = block.used;
    std::memcpy(block.data + block.used, &head, sizeof head);
    if (!bytes.empty()) {
        std::memcpy(block.data + block.used + kHeadBytes, bytes.data(), bytes.size());
    }
    block.used += need;
    ++block.count;
    ++m_size;
}

std::size_t TranscriptEntries::popFront()
{
    Block& block = m_blocks.front();
    const std::size_t size = HeadAt(block.data + m_front).size;
    m_front += kHeadBytes + size;
    ++m_frontIndex;
    --m_size;
    if (m_front == block.used) {
        m_blocks.pop_front();
        m_front = 0;
        m_frontIndex = 0;
        if (m_blocks.empty()) {
            m_last = 0;
        }
    }
    return size;
}

TranscriptEntry TranscriptEntries::entryAt(std::size_t block, std::size_t offset) const
{
    const char* at = m_blocks[block].data + offset;
    const Head head = HeadAt(at);
    return {SystemClock::time_point(SystemClock::duration(head.at)),
            (head.deviceAndWay & 1U) != 0 ? TranscriptEntry::Way::Sent : TranscriptEntry::Way::Received,
            std::string_view(at + kHeadBytes, head.size), head.deviceAndWay >> 1};
}

TranscriptEntries::const_iterator TranscriptEntries::begin() const
{
    return m_size == 0 ? end() : const_iterator(this, 0, m_front);
}

TranscriptEntry TranscriptEntries::back() const
{
    return entryAt(m_blocks.size() - 1, m_last);
}

TranscriptEntry TranscriptEntries::operator[](std::size_t index) const
{
    std::size_t block = 0;
    std::size_t offset = m_front;
    std::size_t left = m_blocks.front().count - m_frontIndex; // entries from offset to the block's end
    while (index >= left) {
        index -= left;
        ++block;
        offset = 0;
        left = m_blocks[block].count;
    }
    const_iterator it(this, block, offset);
    for (; index > 0; --index) {
        ++it;
    }
    return *it;
}

std::size_t TranscriptEntries::blockBytes() const
{
    std::size_t bytes = 0;
    for (const Block& block : m_blocks) {
        bytes += block.capacity;
    }
    return bytes;
}

TranscriptEntry TranscriptEntries::const_iterator::operator*() const
{
    return m_entries->entryAt(m_block, m_offset);
}

TranscriptEntries::const_iterator& TranscriptEntries::const_iterator::operator++()
{
    const Block& block = m_entries->m_blocks[m_block];
    m_offset += kHeadBytes + HeadAt(block.data + m_offset).size;
    if (m_offset == block.used) {
        ++m_block;
        m_offset = 0;
    }
    return *this;
}

// --- the record ---

Transcript::Transcript(std::string device, TranscriptBounds bounds)
    : m_devices{std::move(device)}, m_bounds(bounds), m_begun(SystemClock::now())
{
}

Transcript::~Transcript()
{
    sync();
}

void Transcript::setDevice(const std::string& device)
{
    // A session sees a few devices, each perhaps many times: each is kept once.
    const auto known = std::find(m_devices.begin(), m_devices.end(), device);
    // Taken before push_back, which can invalidate known. For a new device it is the old size, the
    // very index push_back then fills: with two devices known, a third gets 2.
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
    add(TranscriptEntry::Way::Sent, bytes, SystemClock::now());
}

void Transcript::received(std::string_view line)
{
    add(TranscriptEntry::Way::Received, line, SystemClock::now());
}

void Transcript::received(std::string_view line, SystemClock::time_point at)
{
    add(TranscriptEntry::Way::Received, line, at);
}

void Transcript::add(TranscriptEntry::Way way, std::string_view bytes, SystemClock::time_point at)
{
    if (m_entries.size() >= m_bounds.entries || m_bytes + bytes.size() > m_bounds.bytes) {
        makeRoom(bytes.size());
    }
    m_entries.push(at, way, bytes, m_device);
    m_bytes += bytes.size();
    if (m_liveFile != nullptr) {
        m_batch.add({at, way, bytes, m_device}, device());
        // A write to the modem is in the file at once, with the lines
        // received before it; received lines wait for the end of their pass.
        if (way == TranscriptEntry::Way::Sent) {
            m_liveFile->append(m_batch, true);
        } else if (m_batch.size() >= TranscriptFile::kHeldBytes) {
            m_liveFile->append(m_batch, false);
        }
    }
}

void Transcript::setLiveFile(TranscriptFile* file)
{
    if (m_liveFile != nullptr && file != m_liveFile && !m_batch.empty()) {
        m_liveFile->append(m_batch, false);
    }
    m_liveFile = file;
}

void Transcript::flush()
{
    if (m_liveFile != nullptr && !m_batch.empty()) {
        m_liveFile->append(m_batch, false);
    }
}

void Transcript::sync()
{
    if (m_liveFile == nullptr) {
        return;
    }
    if (!m_batch.empty()) {
        m_liveFile->append(m_batch, true);
    } else {
        m_liveFile->sync();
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
        m_bytes -= m_entries.popFront();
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
    std::string line;
    TranscriptSecond clock;
    AppendEntryLine(line, entry, device, clock);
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

namespace {

// An entry as it waits for the file's thread: this head, the device's name,
// the entry's bytes.
struct WaitingHead
{
    std::int64_t at;
    std::uint32_t size;
    std::uint16_t deviceSize;
    std::uint8_t way;
    std::uint8_t unused;
};
static_assert(sizeof(WaitingHead) == 16);

// The file's thread writes the lines it makes in pieces of about this size.
constexpr std::size_t kWritePiece = 64 * 1024;
// While lines keep coming, the file's thread writes them at most this often.
constexpr std::chrono::milliseconds kGatherTime{5};

} // namespace

TranscriptFile::TranscriptFile(std::string path, std::function<void(const TranscriptFault&)> onFault)
    : m_path(std::move(path)), m_onFault(std::move(onFault))
{
    // One file for the program, through which a flood goes with the log.
    m_pace.setFloodReady(true);
    // The rule of the saves: a regular file that may be written, or none. A
    // file its owner made read-only stays untouched even by the superuser,
    // and a named pipe or a device is no transcript.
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
        if (!WriteAll(m_fd, TranscriptHeader(SystemClock::now()) + '\n')) {
            failLocked("written", errno);
        }
    }
    if (m_fault.failed()) {
        if (m_onFault) {
            m_onFault(m_fault);
        }
        return;
    }
    m_thread = std::thread([this] { run(); });
}

TranscriptFile::~TranscriptFile()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            handOverLocked();
            m_stop = true;
        }
        m_handed.notify_all();
        m_thread.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TranscriptBatch::add(const TranscriptEntry& entry, std::string_view device)
{
    const WaitingHead head{static_cast<std::int64_t>(entry.at.time_since_epoch().count()),
                           static_cast<std::uint32_t>(entry.bytes.size()),
                           static_cast<std::uint16_t>(std::min<std::size_t>(device.size(), UINT16_MAX)),
                           static_cast<std::uint8_t>(entry.way), 0};
    m_entries.append(reinterpret_cast<const char*>(&head), sizeof head);
    m_entries.append(device.substr(0, head.deviceSize));
    m_entries.append(entry.bytes);
}

void TranscriptFile::append(TranscriptBatch& batch, bool written)
{
    std::unique_lock lock(m_mutex);
    if (m_fault.failed()) {
        batch.m_entries.clear();
        return;
    }
    // Into the last block, as many whole entries at a time as fit: the file's
    // thread reads an entry from one block.
    std::string_view entries = batch.m_entries;
    while (!entries.empty()) {
        Chunk* last = m_chunks.empty() ? nullptr : &m_chunks.back();
        const std::size_t room = last == nullptr ? 0 : last->capacity - last->used;
        std::size_t run = 0;
        std::size_t first = 0;
        while (run < entries.size()) {
            WaitingHead head{};
            std::memcpy(&head, entries.data() + run, sizeof head);
            const std::size_t need = sizeof head + head.deviceSize + head.size;
            if (run + need > room) {
                first = need;
                break;
            }
            run += need;
        }
        if (run == 0) {
            const blocks::BlockPace::Block taken = m_pace.next(m_chunks.empty(), first);
            m_chunks.push_back({taken.data, taken.capacity, 0, 0});
            continue;
        }
        std::memcpy(last->data + last->used, entries.data(), run);
        last->used += run;
        m_waiting += run;
        entries.remove_prefix(run);
    }
    batch.m_entries.clear();
    if (batch.m_entries.capacity() > 4 * kHeldBytes) {
        std::string().swap(batch.m_entries); // a long write to the modem made it large
    }
    const std::uint64_t handOver = handOverLocked();
    if (written) {
        waitWrittenLocked(lock, handOver);
    } else if (m_waiting >= kBacklogBytes) {
        // The disk falls behind the flood: wait for the file's thread to take
        // what waits.
        ++m_urgent;
        m_handed.notify_one();
        m_written.wait(lock, [this] { return m_waiting < kBacklogBytes || m_fault.failed(); });
    } else if (m_idle) {
        // Told once the lock is given up, so the file's thread does not wake
        // only to wait for it. While it gathers, it needs no telling.
        lock.unlock();
        m_handed.notify_one();
    }
}

void TranscriptFile::sync()
{
    std::unique_lock lock(m_mutex);
    if (!m_fault.failed() && m_thread.joinable()) {
        waitWrittenLocked(lock, handOverLocked());
    }
}

std::uint64_t TranscriptFile::handOverLocked()
{
    return ++m_handOvers;
}

void TranscriptFile::waitWrittenLocked(std::unique_lock<std::mutex>& lock, std::uint64_t handOver)
{
    ++m_urgent;
    m_handed.notify_one();
    m_written.wait(lock, [&] { return m_writtenUpTo >= handOver; });
}

void TranscriptFile::releaseChunksLocked()
{
    for (const Chunk& chunk : m_chunks) {
        blocks::Give(chunk.data, chunk.capacity);
    }
    m_chunks.clear();
    m_waiting = 0;
}

void TranscriptFile::run()
{
    // Takes what waits in the blocks, and writes it without the lock: the
    // callers go on filling the last block meanwhile, after what was taken.
    // Blocks taken whole are given back once written.
    struct Piece
    {
        const char* data;
        std::size_t size;
    };
    std::vector<Piece> pieces;
    std::vector<Chunk> done;
    std::unique_lock lock(m_mutex);
    std::uint64_t taken = 0;
    std::uint64_t urgentSeen = 0;
    bool gathering = false;
    for (;;) {
        if (gathering) {
            // Lines keep coming: they gather a moment and are written
            // together, unless a caller waits for them.
            m_handed.wait_for(lock, kGatherTime, [&] { return m_urgent > urgentSeen || m_stop; });
        } else {
            m_idle = true;
            m_handed.wait(lock, [&] { return m_handOvers > taken || m_stop; });
            m_idle = false;
        }
        urgentSeen = m_urgent;
        if (m_handOvers == taken) {
            if (m_stop) {
                releaseChunksLocked();
                return; // everything handed over is written
            }
            gathering = false;
            continue;
        }
        gathering = true;
        taken = m_handOvers;
        pieces.clear();
        done.clear();
        for (Chunk& chunk : m_chunks) {
            if (chunk.used > chunk.taken) {
                pieces.push_back({chunk.data + chunk.taken, chunk.used - chunk.taken});
                chunk.taken = chunk.used;
            }
        }
        // Every block but the last is full: its entries are all taken now.
        while (m_chunks.size() > 1) {
            done.push_back(m_chunks.front());
            m_chunks.pop_front();
        }
        m_waiting = 0;
        lock.unlock();
        m_written.notify_all(); // room for a flood that waited
        bool written = true;
        for (const Piece& piece : pieces) {
            written = written && writeEntries({piece.data, piece.size});
        }
        const int error = errno;
        for (const Chunk& chunk : done) {
            blocks::Give(chunk.data, chunk.capacity);
        }
        lock.lock();
        if (!written) {
            failLocked("written", error);
            releaseChunksLocked();
            // Told before the wait for this write ends.
            if (m_onFault) {
                const TranscriptFault fault = m_fault;
                lock.unlock();
                m_onFault(fault);
                lock.lock();
            }
        }
        m_writtenUpTo = taken;
        m_written.notify_all();
    }
}

bool TranscriptFile::writeEntries(std::string_view taken)
{
    m_text.clear();
    while (!taken.empty()) {
        WaitingHead head{};
        std::memcpy(&head, taken.data(), sizeof head);
        taken.remove_prefix(sizeof head);
        const std::string_view device = taken.substr(0, head.deviceSize);
        taken.remove_prefix(head.deviceSize);
        const TranscriptEntry entry{SystemClock::time_point(SystemClock::duration(head.at)),
                                    static_cast<TranscriptEntry::Way>(head.way), taken.substr(0, head.size)};
        taken.remove_prefix(head.size);
        // The lines of one read share their time: their head is made once.
        if (!m_head.valid || entry.at != m_head.at || entry.way != m_head.way || device != m_head.device) {
            m_head.text.clear();
            AppendEntryHead(m_head.text, entry, device, m_clock);
            m_head.at = entry.at;
            m_head.way = entry.way;
            m_head.device.assign(device);
            m_head.valid = true;
        }
        m_text += m_head.text;
        AppendShown(m_text, entry.bytes);
        m_text += '\n';
        if (m_text.size() >= kWritePiece) {
            if (!WriteAll(m_fd, m_text)) {
                return false;
            }
            m_text.clear();
        }
    }
    if (!m_text.empty() && !WriteAll(m_fd, m_text)) {
        return false;
    }
    if (m_text.capacity() > 4 * kWritePiece) {
        std::string().swap(m_text); // a long line made it large
    }
    return true;
}

TranscriptFault TranscriptFile::fault() const
{
    const std::lock_guard lock(m_mutex);
    return m_fault;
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
