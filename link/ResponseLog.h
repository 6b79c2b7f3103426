#pragma once

// The log: every line the modem sent, in order of arrival, byte for byte. It is
// also the answer parser's input. A view may observe it.
//
// The lines' bytes are kept one after another in large blocks, and each line
// is a view into its block; the views are kept in blocks too. A line costs its
// bytes and a view, with no memory of its own to ask for and give back, and
// the oldest lines give way without anything being moved.

#include "BlockStock.h"
#include "LineSpan.h"

#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

namespace mero {

class ResponseLogObserver
{
public:
    virtual ~ResponseLogObserver() = default;
    virtual void lineAppended(std::string_view line) = 0;
    virtual void cleared() = 0;
    // The oldest count lines gave way to keep the log within its bound.
    virtual void trimmed(std::size_t count) = 0;
};

class ResponseLog
{
public:
    ResponseLog() = default;
    ResponseLog(const ResponseLog&) = delete;
    ResponseLog& operator=(const ResponseLog&) = delete;
    ~ResponseLog();

    // The lines, valid until the log next changes.
    LineSpan lines() const { return {m_views.data(), kViewShift, m_first, m_size}; }
    std::size_t size() const { return m_size; }

    void append(std::string_view line);
    void clear();
    // Lines given away to the bound since the log was last cleared.
    std::size_t droppedLines() const { return m_dropped; }
    // The memory the log holds for its lines (blocks and views), in bytes.
    std::size_t heldBytes() const;

    void setObserver(ResponseLogObserver* observer) { m_observer = observer; }
    // The log's blocks come ready from the first line on (blocks::BlockPace).
    void setFloodReady(bool ready) { m_pace.setFloodReady(ready); }

private:
    // Views per block of views: a block holds 2^kViewShift of them.
    static constexpr unsigned kViewShift = 16;
    static constexpr std::size_t kViewsPerBlock = std::size_t(1) << kViewShift;
    static_assert(kViewsPerBlock * sizeof(std::string_view) == blocks::kBlockBytes);

    struct Block
    {
        char* data = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::size_t lines = 0; // lines begun in it and not yet given away
    };

    void makeRoom(std::size_t incoming);
    char* roomFor(std::size_t size);
    void releaseBlocks();

    std::vector<std::string_view*> m_views; // blocks of views, the oldest first
    std::size_t m_first = 0;                // the oldest line's view within the first
    std::size_t m_size = 0;
    std::deque<Block> m_blocks;
    blocks::BlockPace m_pace;
    std::size_t m_bytes = 0;
    std::size_t m_dropped = 0;
    ResponseLogObserver* m_observer = nullptr;
};

} // namespace mero
