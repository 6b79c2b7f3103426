#include "ResponseLog.h"

#include "LinkConstants.h"

#include <iterator>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mero {

namespace {

// A log that held at least this much gives its memory back when cleared.
constexpr std::size_t kReleaseAfterClearBytes = 4 * 1024 * 1024;

void ReleaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

void ResponseLog::makeRoom(std::size_t incoming)
{
    // Give the oldest lines away in one block, so a flood costs one move per
    // block rather than one per line, and say how many went.
    const std::size_t atLeast = m_lines.size() >= kMaxLogLines ? kLogTrimBlock : 0;
    const std::size_t byteTarget = kMaxLogBytes - kMaxLogBytes / 8;
    std::size_t count = 0;
    std::size_t freed = 0;
    while (count < m_lines.size() && (count < atLeast || m_bytes - freed + incoming > byteTarget)) {
        freed += m_lines[count].size();
        ++count;
    }
    m_lines.erase(m_lines.begin(), std::next(m_lines.begin(), static_cast<std::ptrdiff_t>(count)));
    m_bytes -= freed;
    m_dropped += count;
    if (m_observer != nullptr && count > 0) {
        m_observer->trimmed(count);
    }
}

void ResponseLog::append(std::string line)
{
    if (m_lines.size() >= kMaxLogLines || m_bytes + line.size() > kMaxLogBytes) {
        makeRoom(line.size());
    }
    if (m_lines.capacity() == 0) {
        // Room for the bound at once: address space only, which the lines
        // take up as they come. The lines are never moved to a larger array
        // (a flood would touch twice the memory, and a log of half a million
        // lines would stall while it moved them all).
        m_lines.reserve(kMaxLogLines);
    }
    m_bytes += line.size();
    m_lines.push_back(std::move(line));
    if (m_observer != nullptr) {
        m_observer->lineAppended(m_lines.back());
    }
}

void ResponseLog::clear()
{
    // The lines' storage goes with them; after a large log the freed memory
    // is handed back to the system, which a million small blocks scattered
    // among the program's other memory would not be by themselves.
    // The room reserved for lines that never came was never taken up.
    const std::size_t held = m_bytes + m_lines.size() * sizeof(std::string);
    std::vector<std::string>().swap(m_lines);
    if (held >= kReleaseAfterClearBytes) {
        ReleaseFreedMemory();
    }
    m_bytes = 0;
    m_dropped = 0;
    if (m_observer != nullptr) {
        m_observer->cleared();
    }
}

} // namespace mero
