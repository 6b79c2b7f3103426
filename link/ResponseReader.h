#pragma once

// The rules by which received bytes become log lines and the modem's answer
// becomes a ResponseCode. A reader pass begins, takes the bytes that waited (in
// as many pieces as the port hands them over), then classifies once. No port
// and no window: the link feeds it, and tests and the fuzzer drive it alone.
//
// Lines end at CR or LF; the second byte of a CR LF or LF CR pair ends nothing,
// also when the pair is split across passes. Classification looks only at the
// last line completed in the pass: "ERROR", then a prompt ">" at the start of
// the unfinished line, then "OK". Each byte is one character; nothing is decoded.

#include "LinkTypes.h"

#include <functional>
#include <string>
#include <string_view>

namespace mero {

class ResponseReader
{
public:
    // Receives every completed line, the prompt prefix in front where one waits.
    // The bytes are the reader's only until the sink returns.
    using LineSink = std::function<void(std::string_view line)>;

    explicit ResponseReader(LineSink sink);

    // Starts a pass that received bytes: no line of this pass is completed yet.
    void beginPass();
    // Takes received bytes in the order they came.
    void take(std::string_view bytes);
    // Classifies once, after all bytes of the pass. Returns the code the pass
    // sets, or rcNone. rcPrompt means the ">" has moved from PartialLine to
    // LinePrefix, so the wait for the prompt is over.
    ResponseCode classify(bool awaitPrompt);

    // The characters received since the last line end.
    const std::string& PartialLine() const { return m_partialLine; }
    // Empty, or ">" after a prompt; put in front of the next line completed.
    const std::string& LinePrefix() const { return m_linePrefix; }
    // Whether PartialLine continues a line that reached the length bound and
    // was logged in pieces: such a piece is never an answer or a prompt.
    bool continuesCutLine() const { return m_continuing; }

private:
    enum class Completed
    {
        None,  // no line completed in this pass
        Other, // a line that sets no code, or a piece of a cut line
        Ok,
        Error,
    };

    void endOfLine();
    void cutLine();
    void emit();

    LineSink m_sink;
    std::string m_partialLine;
    std::string m_linePrefix;
    std::string m_emitted;        // the line handed to the sink, when it is not in the bytes taken
    unsigned char m_lastChar = 0; // the last byte taken, kept from pass to pass
    Completed m_lastCompleted = Completed::None;
    bool m_continuing = false;
};

} // namespace mero
