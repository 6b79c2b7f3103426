#include "ResponseReader.h"

#include "LinkConstants.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mero {

namespace {
constexpr char kCr = 13;
constexpr char kLf = 10;
} // namespace

ResponseReader::ResponseReader(LineSink sink) : m_sink(std::move(sink)) {}

void ResponseReader::beginPass()
{
    m_lastCompleted = Completed::None;
}

void ResponseReader::take(std::string_view bytes)
{
    // Runs of ordinary bytes are copied whole; the next CR and the next LF are
    // looked up once each and again only when passed.
    const std::size_t size = bytes.size();
    auto next = [&](char end, std::size_t from) {
        const void* found = std::memchr(bytes.data() + from, end, size - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : size;
    };
    std::size_t nextCr = 0;
    std::size_t nextLf = 0;
    bool looked = false;
    std::size_t at = 0;
    while (at < size) {
        if (!looked || (nextCr < at && nextCr < size)) {
            nextCr = next(kCr, at);
        }
        if (!looked || (nextLf < at && nextLf < size)) {
            nextLf = next(kLf, at);
        }
        looked = true;
        const std::size_t end = std::min(nextCr, nextLf);
        if (end > at && end < size && m_partialLine.empty() && m_linePrefix.empty() && !m_continuing &&
            end - at < kMaxPartialLine) {
            // A whole line within these bytes, the common case of a flood: it
            // goes to the sink straight from them, never through PartialLine.
            const std::string_view line = bytes.substr(at, end - at);
            m_lastCompleted = line == "OK"      ? Completed::Ok
                              : line == "ERROR" ? Completed::Error
                                                : Completed::Other;
            m_lastChar = static_cast<unsigned char>(bytes[end]);
            m_sink(line);
            at = end + 1;
            continue;
        }
        if (end > at) {
            m_lastChar = static_cast<unsigned char>(bytes[end - 1]);
        }
        while (at < end) {
            // A modem that never ends its line is logged in pieces of the bound
            // (prompt prefix included), so it cannot exhaust memory and nothing
            // received is dropped.
            const std::size_t room = kMaxPartialLine - m_linePrefix.size() - m_partialLine.size();
            const std::size_t n = std::min(room, end - at);
            m_partialLine.append(bytes.data() + at, n);
            at += n;
            if (n == room) {
                cutLine();
            }
        }
        if (end == size) {
            break;
        }
        // The second byte of a CR LF or LF CR pair ends nothing.
        const char c = bytes[end];
        const char other = c == kLf ? kCr : kLf;
        if (m_lastChar != static_cast<unsigned char>(other)) {
            endOfLine();
        }
        m_lastChar = static_cast<unsigned char>(c);
        at = end + 1;
    }
}

void ResponseReader::emit()
{
    // Made where the room of earlier lines waits; the unfinished line keeps
    // its room too.
    m_emitted.assign(m_linePrefix).append(m_partialLine);
    m_linePrefix.clear();
    m_partialLine.clear();
    m_sink(m_emitted);
}

void ResponseReader::endOfLine()
{
    if (m_continuing) {
        // The modem's own end of a line already logged in pieces: its last piece
        // is logged, if any is left, and no empty line is made of the line end.
        m_continuing = false;
        m_lastCompleted = Completed::Other;
        if (!m_partialLine.empty()) {
            emit();
        }
        return;
    }
    if (m_partialLine == "OK") {
        m_lastCompleted = Completed::Ok;
    } else if (m_partialLine == "ERROR") {
        m_lastCompleted = Completed::Error;
    } else {
        m_lastCompleted = Completed::Other;
    }
    emit();
}

void ResponseReader::cutLine()
{
    m_continuing = true;
    m_lastCompleted = Completed::Other;
    emit();
}

ResponseCode ResponseReader::classify(bool awaitPrompt)
{
    if (!awaitPrompt && m_lastCompleted == Completed::Error) {
        return rcError;
    }
    if (!m_continuing && !m_partialLine.empty() && m_partialLine.front() == '>') {
        m_linePrefix = ">";
        m_partialLine.erase(0, 1);
        if (m_partialLine.size() > kPromptRetainedChars) {
            m_partialLine.resize(kPromptRetainedChars);
        }
        return rcPrompt;
    }
    if (!awaitPrompt && m_lastCompleted == Completed::Ok) {
        return rcOk;
    }
    return rcNone;
}

} // namespace mero
