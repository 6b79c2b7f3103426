#pragma once

// The log: every line the modem sent, in order of arrival, byte for byte. It is
// also the answer parser's input. A view may observe it.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace mero {

class ResponseLogObserver
{
public:
    virtual ~ResponseLogObserver() = default;
    virtual void lineAppended(const std::string& line) = 0;
    virtual void cleared() = 0;
    // The oldest count lines gave way to keep the log within its bound.
    virtual void trimmed(std::size_t count) = 0;
};

class ResponseLog
{
public:
    const std::vector<std::string>& lines() const { return m_lines; }
    std::size_t size() const { return m_lines.size(); }

    void append(std::string line);
    void clear();
    // Lines given away to the bound since the log was last cleared.
    std::size_t droppedLines() const { return m_dropped; }

    void setObserver(ResponseLogObserver* observer) { m_observer = observer; }

private:
    void makeRoom(std::size_t incoming);

    std::vector<std::string> m_lines;
    std::size_t m_bytes = 0;
    std::size_t m_dropped = 0;
    ResponseLogObserver* m_observer = nullptr;
};

} // namespace mero
