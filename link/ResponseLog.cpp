#include "ResponseLog.h"

#include "LinkConstants.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mero {

ResponseLog::~ResponseLog()
{
    releaseBlocks();
}

void ResponseLog::makeRoom(std::size_t incoming)
{
    // Give the oldest lines away in one block, so a flood costs one step per
    // block rather than one per line, and say how many went.
    const std::size_t atLeast = m_size >= kMaxLogLines ? kLogTrimBlock : 0;
    const std::size_t byteTarget = kMaxLogBytes - kMaxLogBytes / 8;
    const LineSpan all = lines();
    std::size_t count = 0;
    std::size_t freed = 0;
    while (count < m_size && (count < atLeast || m_bytes - freed + incoming > byteTarget)) {
        freed += all[count].size();
        ++count;
    }
    m_first += count;
    m_size -= count;
    m_bytes -= freed;
    m_dropped += count;
    // The blocks of views passed by, and the blocks whose lines are all gone,
    // go with them; the newest of each stays for the lines to come.
    while (m_first >= kViewsPerBlock && m_views.size() > 1) {
        blocks::Give(reinterpret_cast<char*>(m_views.front()), blocks::kBlockBytes);
        m_views.erase(m_views.begin());
        m_first -= kViewsPerBlock;
    }
    std::size_t left = count;
    while (!m_blocks.empty()) {
        Block& front = m_blocks.front();
        const std::size_t gone = std::min(front.lines, left);
        front.lines -= gone;
        left -= gone;
        if (front.lines > 0 || m_blocks.size() == 1) {
            break;
        }
        blocks::Give(front.data, front.capacity);
        m_blocks.pop_front();
    }
    if (m_observer != nullptr && count > 0) {
        m_observer->trimmed(count);
    }
}

char* ResponseLog::roomFor(std::size_t size)
{
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < size) {
        // The first block is small; a line longer than a block (only a
        // caller's own, the reader cuts its lines shorter) has a block of
        // its own size.
        const blocks::BlockPace::Block block = m_pace.next(m_blocks.empty(), size);
        m_blocks.push_back({block.data, block.capacity, 0, 0});
    }
    Block& block = m_blocks.back();
    char* at = block.data + block.used;
    block.used += size;
    ++block.lines;
    return at;
}

void ResponseLog::append(std::string_view line)
{
    if (m_size >= kMaxLogLines || m_bytes + line.size() > kMaxLogBytes) {
        makeRoom(line.size());
    }
    const std::size_t slot = m_first + m_size;
    if ((slot >> kViewShift) == m_views.size()) {
        // The first takes up its pages as lines come: a quiet log stays small.
        char* views = m_views.empty() && !m_pace.floodReady() ? blocks::TakeLazily(blocks::kBlockBytes)
                                                              : blocks::Take(blocks::kBlockBytes);
        m_views.push_back(reinterpret_cast<std::string_view*>(views));
    }
    char* at = roomFor(line.size());
    if (!line.empty()) {
        std::memcpy(at, line.data(), line.size());
    }
    std::string_view* view = m_views[slot >> kViewShift] + (slot & (kViewsPerBlock - 1));
    new (view) std::string_view(at, line.size());
    m_bytes += line.size();
    ++m_size;
    if (m_observer != nullptr) {
        m_observer->lineAppended(*view);
    }
}

void ResponseLog::releaseBlocks()
{
    for (const Block& block : m_blocks) {
        blocks::Give(block.data, block.capacity);
    }
    m_blocks.clear();
    for (std::string_view* views : m_views) {
        blocks::Give(reinterpret_cast<char*>(views), blocks::kBlockBytes);
    }
    m_views.clear();
    m_first = 0;
    m_size = 0;
}

void ResponseLog::clear()
{
    // The lines' blocks and their views' go back at once.
    releaseBlocks();
    m_bytes = 0;
    m_dropped = 0;
    if (m_observer != nullptr) {
        m_observer->cleared();
    }
}

std::size_t ResponseLog::heldBytes() const
{
    std::size_t held = m_views.size() * blocks::kBlockBytes;
    for (const Block& block : m_blocks) {
        held += block.capacity;
    }
    return held;
}

} // namespace mero
