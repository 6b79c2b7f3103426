#pragma once

// A simulated message modem on a pseudo-terminal. It creates the terminal,
// links its device at a path it is given, and answers on the master side as
// the modem does: plain "AT" commands, the extended "AT+T " set after
// "AT+VORN=2", queries answered from the parameters it holds, setters stored,
// the prompt dialogue of a SEND command, and scripted faults. It is the demo's
// modem and the tests' peer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mero::sim {

// A pseudo-terminal pair. The master side is ours; the slave side's path (or
// the link made to it) is what the console opens.
class Pty
{
public:
    // Creates the pair in raw mode; linkPath, when given, becomes a symbolic
    // link to the slave device (an existing link is replaced).
    explicit Pty(const std::string& linkPath = {});
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int masterFd() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }
    // The path to open: the link when one was made, else the slave device.
    const std::string& devicePath() const { return m_linkPath.empty() ? m_slavePath : m_linkPath; }
    const std::string& linkPath() const { return m_linkPath; }

    // Writes all bytes to the master side (blocking).
    void write(std::string_view bytes);
    // Reads what arrives on the master side within timeout (empty when nothing).
    std::string read(std::chrono::milliseconds timeout);
    // Reads until the collected bytes end with terminator or the timeout passes.
    std::string readUntil(std::string_view terminator, std::chrono::milliseconds timeout);
    // Closes the master side: the slave side sees a hang-up.
    void hangUp();
    // As an adapter pulled out: the link goes (while it is still ours), then
    // the line hangs up and its device disappears.
    void unplug();
    // As the adapter plugged back in: a new pair, whose slave device is never
    // avoid (the old one's path), and the link made again to it.
    void plugIn(const std::string& avoid);

private:
    void openPair();
    void makeLink(const std::string& linkPath) const;
    void removeLink() const;

    int m_master = -1;
    int m_slaveKeep = -1; // keeps the slave side alive while the console reopens it
    std::string m_slavePath;
    std::string m_linkPath;
};

enum class Fault
{
    None,
    Silent,       // reads everything, answers nothing
    OnlyError,    // answers every line with "ERROR"
    Delay,        // waits delay before each answer, reading nothing meanwhile
    Late,         // answers delay after each line, reading on meanwhile
    SplitAnswers, // writes each answer one byte at a time, with short gaps
    NoLineEnds,   // answers without CR LF
    StopReading,  // stops reading the line, so the console's writes block
    HangUp,       // closes the line at once
};

// How the modem answers a SEND command: with the prompt that opens the
// message dialogue (the group is stored), with "OK" and no dialogue (the group
// is stored), or with "ERROR" (nothing is stored).
enum class SendAnswer
{
    Prompt,
    Ok,
    Error,
};

// How the modem answers one text line of an open dialogue.
enum class LineAnswer
{
    Prompt,
    Ok,
    Error,
    None, // no answer at all
};

// The final answer to the byte that ends a dialogue (Ctrl-Z or ESC).
enum class Verdict
{
    Ok,
    Error,
    Never,
};

// One SEND dialogue: the group of its SEND command and every byte the modem
// received from that command's first byte through the byte that ended the
// dialogue (or through the command's CR, when no prompt opened one).
struct Dialogue
{
    std::string group;
    std::string bytes;
    bool open = false; // still waiting for its end byte
};

// One message dialogue the modem accepted (its SEND command was answered by
// the prompt) and that an end byte closed: what the record file keeps.
struct Accepted
{
    std::string sendLine; // the SEND command line, without its CR
    std::string group;
    std::vector<std::string> lines; // the text lines, the subject first
    char endByte = 0;               // Ctrl-Z (26) or ESC (27)
    Verdict verdict = Verdict::Ok;  // the modem's final answer to it
    bool answered = false;          // whether that answer went out on the line
    // Wall-clock times, in microseconds since the epoch: the SEND line's
    // first byte and the end byte.
    long long sendAtUs = 0;
    long long endAtUs = 0;
};

// One JSON object on one line (with its LF) for a record of accepted
// dialogues. Every byte of the texts stands for the character of the same
// number (U+0000 to U+00FF), so the bytes read back exactly.
std::string AcceptedJsonLine(const Accepted& accepted, const std::string& modem);

// One line or control byte the modem received, with the time it arrived.
struct Received
{
    std::string bytes; // a command line without its CR, or a single ESC / Ctrl-Z
    bool control = false;
    std::chrono::steady_clock::time_point at;
};

class SimModem
{
public:
    explicit SimModem(const std::string& linkPath = {});
    ~SimModem();
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;

    std::string devicePath() const;
    // The slave device itself (the link, when made, points to it); another
    // after each return from an unplug.
    std::string slavePath() const;

    // Starts answering on a thread of its own; stop() or the destructor ends it.
    void start();
    void stop();
    // Runs the answering loop on the calling thread until stop() (program mode).
    void run();

    void setFault(Fault fault, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // The parameters it holds: group word -> "key:value" pairs in order, and
    // setting name -> value. Start values make a believable modem.
    void setGroup(const std::string& group, const std::vector<std::pair<std::string, std::string>>& pairs);
    void setSetting(const std::string& name, const std::string& value);
    std::string setting(const std::string& name) const;
    std::string groupValue(const std::string& group, const std::string& key) const;

    // The modem's clock, set by "AT+T TIME="..."" or by setSetting("Time", ...)
    // and reported by "AT+T TIME?". It stands still unless set running, so that
    // tests see what they set; a running clock goes on from the value last set
    // (the demo runs it). A value that is not "yyyy/MM/dd,{time},{zone}" is
    // reported as it stands and never runs.
    void setClockRunning(bool running);
    // How SEND commands of group are answered (the prompt until set).
    void setSendAnswer(const std::string& group, SendAnswer answer);
    // How the text lines of later dialogues are answered, the first line
    // (the subject) first; lines beyond the list get the prompt.
    void setDialogueAnswers(std::vector<LineAnswer> answers);
    // How a command line that arrives exactly as line (without its CR) is
    // answered outside a dialogue, in place of what it would do: nothing is
    // stored or switched, the echo still goes out. None leaves it unanswered.
    void setCommandAnswer(const std::string& line, LineAnswer answer);
    // The final answer to an end byte and how long it comes after it ("OK" at
    // once until set). A Ctrl-Z answered by "OK" puts the message in the store.
    void setVerdict(Verdict verdict, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // The verdict for a message whose SEND line or a text line contains text,
    // in place of the one setVerdict gave (its delay stays); the first rule
    // that matches counts. An ESC always gets setVerdict's.
    void setVerdictFor(const std::string& text, Verdict verdict);
    // Appends one line to the file at path for every accepted dialogue, once
    // its verdict went out (or could not), each line written at once in one
    // piece, so that several modems may share the file. Throws when the file
    // cannot be opened.
    void setRecordFile(const std::string& path);

    // Pulls the modem's adapter out and plugs it back in after away: the
    // answering thread removes the link, hangs the line up (its device
    // disappears), waits, and makes a new pseudo-terminal under another
    // number, to which it links the path again. The modem itself keeps
    // everything it holds, an open dialogue too. From the call on nothing
    // more goes out on the old line: the answer to the line that is being
    // handled, and a late verdict not yet given, are lost with it. It
    // returns at once (a received handler may call it).
    void unplug(std::chrono::milliseconds away);
    // How many times the modem has come back from an unplug.
    unsigned returns() const { return m_returns; }

    // Everything received so far, in order.
    std::vector<Received> received() const;
    // Every byte received so far, unchanged and in order.
    std::string receivedBytes() const;
    // The SEND dialogues received so far, in order.
    std::vector<Dialogue> dialogues() const;
    void clearReceived();
    // Waits until at least count items were received or timeout passed.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

    // Writes bytes to the console unasked (late answers, unsolicited reports).
    void inject(std::string_view bytes);

    // Called on the answering thread for every line or control byte as it
    // arrives (the program prints them). Set it before start() or run().
    void setReceivedHandler(std::function<void(const Received&)> handler);
    // Whether received() keeps what arrives (on at first). The program turns it
    // off, so that a long run does not collect every line.
    void setRecording(bool on);

private:
    struct State; // the message store and the open prompt dialogue
    struct Reply; // what one received line or control byte is answered with
    void loop();
    void handleByte(char c);
    void handleLine(const std::string& line);
    void handleControl(char c);
    void answer(const std::string& text);

    void record(std::string bytes, bool control);
    void recordByte(char c);
    void openDialogue(const std::string& group, bool prompted);
    Reply respond(const std::string& line);
    Reply respondExtended(std::string_view command);
    Reply reportGroups() const;
    Reply storeGroup(std::string_view quoted);
    Reply querySetting(std::string_view word) const;
    Reply changeSetting(std::string_view word, std::string_view quoted);
    Reply listMessages(std::string_view type) const;
    Reply readMessage(std::string_view number) const;
    Reply deleteMessage(std::string_view number);
    int freeMessageNumber() const;
    std::string clockReading() const;
    Reply endDialogue(char endByte, Accepted& accepted);
    void writeRecord(const Accepted& accepted);
    void replug();
    bool send(const Reply& reply, Fault fault, std::chrono::milliseconds delay);
    void sendDueAnswers();
    int msUntilNextAnswer() const;
    bool writeOut(std::string_view bytes, bool split);
    bool writeAll(std::string_view bytes);
    bool pause(std::chrono::milliseconds duration);
    void hangUpLine();
    void wake();
    void drainWake();

    Pty m_pty;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_receivedCv;
    std::vector<Received> m_received;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_groups;
    std::map<std::string, std::string> m_settings;
    Fault m_fault = Fault::None;
    std::chrono::milliseconds m_delay{0};
    bool m_extended = false;
    bool m_echo = false;
    bool m_inDialogue = false;
    std::string m_lineBuffer;       // answering thread only
    std::unique_ptr<State> m_state; // guarded by m_mutex
    bool m_clockRunning = false;    // guarded by m_mutex
    std::chrono::steady_clock::time_point m_clockSetAt =
        std::chrono::steady_clock::now(); // guarded by m_mutex
    bool m_loopActive = false;            // guarded by m_mutex
    bool m_recording = true;              // guarded by m_mutex
    // The dialogue record, guarded by m_mutex: the bytes received, where the
    // line now arriving began in them, and each dialogue's span of them.
    struct DialogueSpan
    {
        std::string group;
        std::size_t begin = 0;
        std::size_t end = 0;
        bool open = false;
    };
    std::string m_wire;
    std::size_t m_lineBegin = 0;
    std::size_t m_currentLineBegin = 0; // of the line being answered
    std::vector<DialogueSpan> m_dialogues;
    std::map<std::string, SendAnswer> m_sendAnswers;
    std::vector<LineAnswer> m_lineAnswers;
    std::map<std::string, LineAnswer> m_commandAnswers;
    Verdict m_verdict = Verdict::Ok;
    std::chrono::milliseconds m_verdictDelay{0};
    std::function<void(const Received&)> m_onReceived;
    // Answers under Late, in the order they fall due (answering thread only).
    struct LateAnswer
    {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    std::deque<LateAnswer> m_lateAnswers;
    std::mutex m_writeMutex;                                     // one writer on the master at a time
    std::atomic<bool> m_abortWrites{false};                      // a stopping modem gives up a full line
    std::string m_slaveName;                                     // guarded by m_mutex
    std::vector<std::pair<std::string, Verdict>> m_verdictRules; // guarded by m_mutex
    int m_recordFd = -1;                                         // set before start()
    std::string m_currentLine;                // the command being answered, guarded by m_mutex
    long long m_lineStartUs = 0;              // its first byte's time, answering thread only
    std::atomic<long long> m_unplugForMs{-1}; // a requested unplug's time away
    std::atomic<unsigned> m_returns{0};
};

} // namespace mero::sim
