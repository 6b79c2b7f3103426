#include "ResponseLog.h"

#include "LinkConstants.h"

#include <iterator>

namespace mero {

void ResponseLog::append(std::string line)
{
    if (m_lines.size() >= kMaxLogLines) {
        // Give the oldest lines away in one block, so a flood costs one move per
        // block rather than one per line, and say how many went.
        const auto count = static_cast<std::ptrdiff_t>(kLogTrimBlock);
        m_lines.erase(m_lines.begin(), std::next(m_lines.begin(), count));
        m_dropped += kLogTrimBlock;
        if (m_observer != nullptr) {
            m_observer->trimmed(kLogTrimBlock);
        }
    }
    m_lines.push_back(std::move(line));
    if (m_observer != nullptr) {
        m_observer->lineAppended(m_lines.back());
    }
}

void ResponseLog::clear()
{
    m_lines.clear();
    m_dropped = 0;
    if (m_observer != nullptr) {
        m_observer->cleared();
    }
}

void ResponseLog::replace(std::vector<std::string> lines)
{
    m_lines = std::move(lines);
    m_dropped = 0;
}

} // namespace mero
