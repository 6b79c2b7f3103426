#pragma once

// The session transcript: every write of the console to the modem and every
// line the reader received, in order, each with its time and direction. It is
// kept apart from the log: the log shows one action at a time and is cleared
// by each, the transcript keeps the session. Bounded like the log, its oldest
// entries give way in blocks, and the number given away is kept and noted.
//
// One writer renders it as text, for a file saved whole ("Save Transcript
// As...") and for a file that grows entry by entry as the session goes on
// ("mero --transcript FILE", the command line program's "--log FILE"):
//
//   # MERO transcript, begun 2026-12-21 04:20:00.123 +0100; passwords are masked as in the log
//   # 50000 earlier entries dropped to keep the transcript within its bound
//   2026-12-21 04:20:01.002 TX AT+T MSN?␍
//   2026-12-21 04:20:01.105 RX +T MSN: "12345"
//   2026-12-21 04:20:01.106 RX OK
//   2026-12-21 04:20:02.310 [/dev/ttyUSB1] TX ␛
//
// - UTF-8, one line each, ended by LF. A line that starts with "#" is a note:
//   the header, which a file gets each time it is begun (its time of day with
//   the zone's offset from UTC), and, in a saved record that has given
//   entries away, how many.
// - Each entry: the local date and time of day to the millisecond; the
//   device in square brackets, when the transcript names one (the command
//   line program writes several devices into one file; the window names the
//   device its port was open on, which "RS232 Setup ..." may change in the
//   course of a session), as the system names it but for control bytes,
//   which show as their pictures; "TX" for the bytes of one write to the modem (a
//   command line with its CR, a single ESC or Ctrl-Z), "RX" for one line
//   received, with the prompt ">" in front where the modem's prompt preceded
//   it and without its line end (a line the modem never ended is not written
//   until it is); then the bytes.
// - The bytes as the log view shows them: the modem's code page 1252 turned
//   into UTF-8, control bytes as their control pictures (CR as ␍ U+240D, ESC
//   as ␛ U+241B, Ctrl-Z as ␚ U+241A, DEL as ␡ U+2421), and the values of the
//   four password keys ("PPPPassword:", "Password:") as "********", in lines
//   sent as in lines received.

#include "BlockStock.h"
#include "LinkConstants.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mero {

// One entry as the record hands it out: a view of the record's own storage,
// valid until the record next changes.
struct TranscriptEntry
{
    enum class Way : std::uint8_t
    {
        Sent,     // TX: one write to the modem
        Received, // RX: one completed line
    };
    std::chrono::system_clock::time_point at;
    Way way = Way::Received;
    std::string_view bytes; // as sent or received, byte for byte
    // Which of the transcript's devices it names (Transcript::deviceOf).
    std::uint32_t device = 0;
};

// The entries of a record, oldest first. Each is kept as a head of
// kHeadBytes (its time, length, direction and device) followed by its bytes,
// packed into large blocks of memory taken from the system and handed back
// as the oldest entries give way: an entry costs its bytes and kHeadBytes, no
// block of its own and no pointer to one.
class TranscriptEntries
{
public:
    static constexpr std::size_t kHeadBytes = 16;
    static constexpr std::size_t kBlockBytes = blocks::kBlockBytes;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TranscriptEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TranscriptEntry;

        const_iterator() = default;
        TranscriptEntry operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        friend class TranscriptEntries;
        const_iterator(const TranscriptEntries* entries, std::size_t block, std::size_t offset)
            : m_entries(entries), m_block(block), m_offset(offset)
        {
        }
        const TranscriptEntries* m_entries = nullptr;
        std::size_t m_block = 0;
        std::size_t m_offset = 0;
    };

    TranscriptEntries() = default;
    TranscriptEntries(const TranscriptEntries& other);
    TranscriptEntries(TranscriptEntries&& other) noexcept = default;
    TranscriptEntries& operator=(const TranscriptEntries& other);
    TranscriptEntries& operator=(TranscriptEntries&& other) noexcept = default;
    ~TranscriptEntries() = default;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const_iterator begin() const;
    const_iterator end() const { return {this, m_blocks.size(), 0}; }
    TranscriptEntry front() const { return *begin(); }
    TranscriptEntry back() const;
    // The index-th entry, found by walking: for short records and tests.
    TranscriptEntry operator[](std::size_t index) const;
    // The memory the blocks take, in bytes.
    std::size_t blockBytes() const;

private:
    friend class Transcript;
    struct Block
    {
        Block(char* memory, std::size_t capacity); // given back with blocks::Give
        ~Block();
        Block(Block&& other) noexcept;
        Block& operator=(Block&&) = delete;
        Block(const Block&) = delete;
        char* data = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;  // bytes filled
        std::size_t count = 0; // entries begun in it
    };

    void push(std::chrono::system_clock::time_point at, TranscriptEntry::Way way, std::string_view bytes,
              std::uint32_t device);
    // Gives the oldest away; returns the number of its bytes.
    std::size_t popFront();
    TranscriptEntry entryAt(std::size_t block, std::size_t offset) const;

    std::deque<Block> m_blocks;
    blocks::BlockPace m_pace;
    std::size_t m_front = 0;      // where the oldest entry begins in the first block
    std::size_t m_frontIndex = 0; // entries of the first block given away already
    std::size_t m_last = 0;       // where the newest entry begins in the last block
    std::size_t m_size = 0;
};

// How much the record keeps: at most entries entries or bytes bytes (of the
// entries' bytes); past either, the oldest give way, at least block at a time
// for the count, or down to seven eighths of the byte bound.
struct TranscriptBounds
{
    std::size_t entries = kMaxLogLines;
    std::size_t bytes = kMaxLogBytes;
    std::size_t block = kLogTrimBlock;
};

class TranscriptFile;

// Entries of one transcript for its live file, gathered without the file's
// lock and appended together. A copy begins empty: what waits is its owner's.
class TranscriptBatch
{
public:
    TranscriptBatch() = default;
    TranscriptBatch(const TranscriptBatch&) {}
    TranscriptBatch& operator=(const TranscriptBatch&) { return *this; }
    TranscriptBatch(TranscriptBatch&&) noexcept = default;
    TranscriptBatch& operator=(TranscriptBatch&&) noexcept = default;
    ~TranscriptBatch() = default;

    void add(const TranscriptEntry& entry, std::string_view device);
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

private:
    friend class TranscriptFile;
    std::string m_entries; // each as it waits for the file's thread
};

// The record of one link. Used on the link's own thread.
class Transcript
{
public:
    // device labels the entries until setDevice names another; empty for none.
    explicit Transcript(std::string device = {}, TranscriptBounds bounds = {});
    // What the live file holds of the entries is written (sync).
    ~Transcript();
    Transcript(const Transcript&) = default;
    Transcript(Transcript&&) = default;
    Transcript& operator=(const Transcript&) = default;
    Transcript& operator=(Transcript&&) = default;

    // One write to the modem, and one line the reader completed (prompt
    // prefix in front). Each also goes to the live file, when there is one.
    void sent(std::string_view bytes);
    void received(std::string_view line);
    // A line received at a moment the caller has read off the clock already:
    // the lines of one read arrive together, and share the read's time.
    void received(std::string_view line, std::chrono::system_clock::time_point at);

    const TranscriptEntries& entries() const { return m_entries; }
    // The record's blocks come ready from the first entry on (blocks::BlockPace).
    void setFloodReady(bool ready) { m_entries.m_pace.setFloodReady(ready); }
    // Entries given away to the bound since the transcript began.
    std::size_t droppedEntries() const { return m_dropped; }
    std::chrono::system_clock::time_point begun() const { return m_begun; }
    // The device that the entries made from now on name.
    const std::string& device() const { return m_devices[m_device]; }
    // Names device in the entries made from now on (the port was opened on
    // another); those made before keep the device they named.
    void setDevice(const std::string& device);
    // The device the entry names; empty for one that is not of this transcript.
    const std::string& deviceOf(const TranscriptEntry& entry) const;

    // Every entry made from now on is also appended to file (nullptr for
    // none). The file must outlive the transcript or be taken away first.
    void setLiveFile(TranscriptFile* file);
    // Hands what the live file holds of the entries to the file's thread:
    // the end of a reader pass.
    void flush();
    // Writes what the live file holds of the entries and returns once it is
    // written: at the end, and on a signal.
    void sync();

private:
    void add(TranscriptEntry::Way way, std::string_view bytes, std::chrono::system_clock::time_point at);
    void makeRoom(std::size_t incoming);

    std::vector<std::string> m_devices; // each device named so far, the first given
    std::uint32_t m_device = 0;         // the one named now
    TranscriptBounds m_bounds;
    std::chrono::system_clock::time_point m_begun;
    TranscriptEntries m_entries;
    std::size_t m_bytes = 0;
    std::size_t m_dropped = 0;
    TranscriptFile* m_liveFile = nullptr;
    TranscriptBatch m_batch; // the live file's entries not yet appended to it
};

// --- the text form ---
// The first line of every file: when it was begun, and that passwords are masked.
std::string TranscriptHeader(std::chrono::system_clock::time_point begun);
// The note of entries given away.
std::string TranscriptDroppedNote(std::size_t count);
// One entry's line, without its LF.
std::string TranscriptLine(const TranscriptEntry& entry, std::string_view device);
// The whole record: header, the note of entries given away where there are
// any, every entry; each line ended by LF.
std::string RenderTranscript(const Transcript& transcript);

// A transcript file that could not be written: what failed, in words for the
// user, and the system's reason. Empty when nothing failed.
struct TranscriptFault
{
    std::string text;   // "The transcript file /x/y cannot be written"
    std::string reason; // "/x/y: No space left on device"
    bool failed() const { return !text.empty(); }
};

// Writes the whole record to path, whole or not at all: into a new file
// beside it (mode 0600), which then replaces path (or, where path is a
// symbolic link, the file it leads to). What was at path stays when the save
// fails; what may not be replaced (FindSaveTarget: a file without write
// permission, a folder, a named pipe or a device) is refused before anything
// is written.
TranscriptFault SaveTranscript(const Transcript& transcript, const std::string& path);

// The local date and time of day of the last second an entry was written
// in: the entries of a flood come many to the second.
struct TranscriptSecond
{
    std::chrono::system_clock::time_point second = std::chrono::system_clock::time_point::min();
    std::string text; // "2026-12-21 04:20:01"
};

// A file that grows by each entry as it is made: opened for appending
// (created with mode 0600 when missing) where a save could replace the file
// (FindSaveTarget: a regular file that may be written, or none), begun with
// a header. The lines are made and written by a thread of the file's own, so
// a flood is read at the terminal's pace however the disk keeps up. A
// transcript gathers its entries in a batch and appends them: a write to the
// modem at once, and in the file before the append returns, together with
// the lines received before it; received lines at the end of each reader pass
// (the link calls Transcript::flush) or when kHeldBytes of them wait. sync()
// returns once everything appended is written; the destructor writes what is
// still waiting.
//
// Several transcripts on several threads may share one; one lock keeps their
// lines whole, each transcript's in their order, those of several in the
// order their batches came. A file that cannot be opened or written is reported once,
// through fault() and the callback (called on the constructor's thread for
// the open, on the file's own thread for a write), and no more is written to
// it; the session goes on.
class TranscriptFile
{
public:
    // Received lines held at most before they are handed to the file's thread.
    static constexpr std::size_t kHeldBytes = 64 * 1024;
    // Lines handed over and not yet written at most: past it, a flood waits
    // for the disk rather than growing without bound.
    static constexpr std::size_t kBacklogBytes = 8 * 1024 * 1024;

    explicit TranscriptFile(std::string path, std::function<void(const TranscriptFault&)> onFault = {});
    ~TranscriptFile();
    TranscriptFile(const TranscriptFile&) = delete;
    TranscriptFile& operator=(const TranscriptFile&) = delete;

    const std::string& path() const { return m_path; }
    // Appends the batch's entries, leaving it empty, and hands them to the
    // file's thread; with written, returns once they are written (or the
    // file has failed). Any thread.
    void append(TranscriptBatch& batch, bool written);
    // Returns once everything appended is written (or the file has failed);
    // any thread.
    void sync();
    // The failure reported, if any; any thread.
    TranscriptFault fault() const;

private:
    // With m_mutex held: hands over what waits and returns its number; the
    // caller then tells the file's thread (m_handed).
    std::uint64_t handOverLocked();
    void waitWrittenLocked(std::unique_lock<std::mutex>& lock, std::uint64_t handOver);
    // The file's thread.
    void run();
    // Makes the lines of the entries taken, writing them as they fill up;
    // false once a write has failed (errno tells why).
    bool writeEntries(std::string_view taken);
    // With m_mutex held: gives the blocks back (the file has failed or goes).
    void releaseChunksLocked();
    void failLocked(const std::string& what, int error);
    void failLocked(const std::string& what, const std::string& reason);

    std::string m_path;
    std::function<void(const TranscriptFault&)> m_onFault;
    mutable std::mutex m_mutex;
    std::condition_variable m_handed;  // the file's thread: something to write, or the end
    std::condition_variable m_written; // the callers: a hand-over is written
    int m_fd = -1;
    TranscriptFault m_fault;
    // The entries not yet written, in the form they came, in blocks: the
    // last is being filled, and the file's thread takes from the first.
    struct Chunk
    {
        char* data = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;  // bytes of entries in it
        std::size_t taken = 0; // of those, taken by the file's thread
    };
    std::deque<Chunk> m_chunks;
    blocks::BlockPace m_pace;
    std::size_t m_waiting = 0;       // bytes of entries not yet taken
    std::uint64_t m_handOvers = 0;   // hand-overs made
    std::uint64_t m_writtenUpTo = 0; // the last hand-over written
    std::uint64_t m_urgent = 0;      // waits of callers for the file's thread
    bool m_idle = false;             // the file's thread waits for lines
    bool m_stop = false;
    std::thread m_thread;

    // The file's thread's own.
    std::string m_text;
    TranscriptSecond m_clock;
    // The head of the last line made, for the next of the same time.
    struct Head
    {
        bool valid = false;
        std::chrono::system_clock::time_point at;
        TranscriptEntry::Way way = TranscriptEntry::Way::Received;
        std::string device;
        std::string text;
    } m_head;
};

} // namespace mero
