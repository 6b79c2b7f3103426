// The response reader: how received bytes become log lines and answer codes.
// The rules run on a port in memory; a pseudo-terminal shows the same on a real
// line. Each chunk of a row arrives whole before one reader pass runs.

#include "FakePort.h"
#include "LinkConstants.h"
#include "LinkFixture.h"
#include "ResponseLog.h"
#include "ResponseReader.h"

using mero::ResponseCode;

namespace {

// The longest piece the reader logs of a line the modem never ends.
constexpr std::size_t kLineBound = 64 * 1024;
// The log's bounds: lines, and bytes of them; past the count, this many of
// the oldest give way at once; past the bytes, down to seven eighths.
constexpr std::size_t kLogLines = 1000000;
constexpr std::size_t kLogBytes = 128 * 1024 * 1024;
constexpr std::size_t kTrimBlock = 50000;

QString Latin1(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QStringList Latin1(mero::LineSpan lines)
{
    QStringList out;
    for (const std::string_view line : lines) {
        out << Latin1(line);
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(ResponseCode)

class ReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pass_data();
    void pass();
    void linesTheSameWhateverTheSplit_data();
    void linesTheSameWhateverTheSplit();
    void passReadsTheQueueEmpty();
    void floodPassKeepsWithinItsBudget();
    void idlePassReenablesControls();
    void controlsNotReenabledWithoutFinalAnswer();
    void closedPortPassDoesNothing();
    void floodWithoutLineEndsIsLoggedInPieces();
    void logKeepsWithinItsBounds();
    void logGivesWayInBlocks();
    void clearGivesTheLinesMemoryBack();
};

void ReaderTest::pass_data()
{
    QTest::addColumn<QStringList>("chunks"); // Latin-1, one reader pass each
    QTest::addColumn<bool>("awaitPrompt");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<ResponseCode>("code");
    QTest::addColumn<QString>("partial");
    QTest::addColumn<QString>("prefix");

    const QString cr = QStringLiteral("\r");
    const QString lf = QStringLiteral("\n");
    using L = QStringList;

    QTest::newRow("echo and OK in one pass")
        << L{"AT" + cr + cr + lf + "OK" + cr + lf} << false << L{"AT", "", "OK"} << mero::rcOk << ""
        << "";
    QTest::newRow("CR LF CR LF ends one line")
        << L{"X" + cr + lf + cr + lf} << false << L{"X"} << mero::rcNone << ""
        << "";
    QTest::newRow("CR CR gives an empty line")
        << L{"X" + cr + cr} << false << L{"X", ""} << mero::rcNone << ""
        << "";
    QTest::newRow("LF LF gives an empty line")
        << L{"X" + lf + lf} << false << L{"X", ""} << mero::rcNone << ""
        << "";
    QTest::newRow("LF CR is one line end") << L{"X" + lf + cr} << false << L{"X"} << mero::rcNone << ""
                                           << "";
    QTest::newRow("CR and LF split across passes") << L{"OK" + cr, lf} << false << L{"OK"} << mero::rcOk << ""
                                                   << "";
    QTest::newRow("only the last line of a pass counts")
        << L{"OK" + cr + lf + "+T MSN: \"1\"" + cr + lf} << false << L{"OK", "+T MSN: \"1\""} << mero::rcNone
        << ""
        << "";
    QTest::newRow("letter case counts") << L{"ok" + cr + lf} << false << L{"ok"} << mero::rcNone << ""
                                        << "";
    QTest::newRow("leading blank counts") << L{" OK" + cr + lf} << false << L{" OK"} << mero::rcNone << ""
                                          << "";
    QTest::newRow("trailing blank counts")
        << L{"ERROR " + cr + lf} << false << L{"ERROR "} << mero::rcNone << ""
        << "";
    // Only the whole line "OK" is the answer: a line that merely begins with it is text.
    for (const char* line : {"OKAY", "OK ", "OK\t", "OK.", "OK\x1a", "OKOK"}) {
        QTest::addRow("\"%s\" is no answer", QByteArray(line).toPercentEncoding(" .").constData())
            << L{QString::fromLatin1(line) + cr + lf} << false << L{QString::fromLatin1(line)} << mero::rcNone
            << ""
            << "";
    }
    QTest::newRow("ERROR") << L{"ERROR" + cr + lf} << false << L{"ERROR"} << mero::rcError << ""
                           << "";
    QTest::newRow("ERROR ignored while awaiting the prompt")
        << L{"ERROR" + cr + lf} << true << L{"ERROR"} << mero::rcNone << ""
        << "";
    QTest::newRow("OK ignored while awaiting the prompt")
        << L{"OK" + cr + lf} << true << L{"OK"} << mero::rcNone << ""
        << "";
    QTest::newRow("prompt then echoed text")
        << L{cr + lf + "> ", "T" + cr} << true << L{"", "> T"} << mero::rcPrompt << ""
        << "";
    QTest::newRow("prompt at the end of a pass")
        << L{cr + lf + "> "} << false << L{""} << mero::rcPrompt << " "
        << ">";
    QTest::newRow("a complete line starting with > is no prompt")
        << L{">abc" + cr + lf} << false << L{">abc"} << mero::rcNone << ""
        << "";
    QTest::newRow("ERROR wins over a prompt in the same pass")
        << L{"ERROR" + cr + lf + ">"} << false << L{"ERROR"} << mero::rcError << ">"
        << "";
    QTest::newRow("prompt left by ERROR is taken by the next pass")
        << L{"ERROR" + cr + lf + ">", "x"} << false << L{"ERROR"} << mero::rcPrompt << "x"
        << ">";
    QTest::newRow("prompt wins over OK in the same pass")
        << L{"OK" + cr + lf + ">"} << false << L{"OK"} << mero::rcPrompt << ""
        << ">";
    QTest::newRow("control bytes stay in the line")
        << L{QStringLiteral("a\x1b\x1a") + QChar(0) + "b" + cr + lf} << false
        << L{QStringLiteral("a\x1b\x1a") + QChar(0) + "b"} << mero::rcNone << ""
        << "";
    QTest::newRow("bytes above 127 are one character each")
        << L{QString::fromLatin1("\xe4\xfc\xff") + cr + lf} << false << L{QString::fromLatin1("\xe4\xfc\xff")}
        << mero::rcNone << ""
        << "";

    // A line that reaches the bound is logged in pieces; its continuation sets
    // no code and is no prompt, and its own line end makes no empty line.
    const QString bound(static_cast<qsizetype>(kLineBound), QLatin1Char('a'));
    QTest::newRow("cut line then OK is no answer")
        << L{bound + "OK" + cr + lf} << false << L{bound, "OK"} << mero::rcNone << ""
        << "";
    QTest::newRow("cut line's own line end makes no empty line")
        << L{bound + cr + lf} << false << L{bound} << mero::rcNone << ""
        << "";
    QTest::newRow("cut line's line end in the next pass")
        << L{bound, cr + lf + "OK" + cr + lf} << false << L{bound, "OK"} << mero::rcOk << ""
        << "";
    QTest::newRow("cut line then ERROR across passes is no answer")
        << L{bound, "ERROR" + cr + lf} << false << L{bound, "ERROR"} << mero::rcNone << ""
        << "";
    QTest::newRow("a second line end after a cut line is an empty line")
        << L{bound + lf + lf} << false << L{bound, ""} << mero::rcNone << ""
        << "";
    QTest::newRow("cut line's continuation is no prompt")
        << L{bound + ">x"} << false << L{bound} << mero::rcNone << ">x"
        << "";
    QTest::newRow("the prompt prefix counts toward the bound")
        << L{">", bound} << false << L{">" + bound.left(bound.size() - 1)} << mero::rcPrompt << "a"
        << "";
}

void ReaderTest::pass()
{
    QFETCH(QStringList, chunks);
    QFETCH(bool, awaitPrompt);
    QFETCH(QStringList, log);
    QFETCH(ResponseCode, code);
    QFETCH(QString, partial);
    QFETCH(QString, prefix);

    FakePort port;
    RecordingHost host;
    mero::ModemLink link(port, host);
    link.AwaitPrompt = awaitPrompt;
    for (const QString& chunk : chunks) {
        port.queued += chunk.toLatin1().toStdString();
        link.Timer1Timer();
    }
    QCOMPARE(Latin1(link.log().lines()), log);
    QCOMPARE(link.CurrentResponse, code);
    QCOMPARE(Latin1(link.PartialLine()), partial);
    QCOMPARE(Latin1(link.LinePrefix()), prefix);
    if (code == mero::rcPrompt) {
        QVERIFY(!link.AwaitPrompt); // the prompt ends the wait for it
    } else {
        QCOMPARE(link.AwaitPrompt, awaitPrompt);
    }
}

void ReaderTest::linesTheSameWhateverTheSplit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("answers and echoes") << QByteArray("AT\r\r\nOK\r\n+T MSN: \"1\"\n\rERROR\r\n\n\nlast");
    QTest::newRow("prompt dialogue") << QByteArray(
        "AT+T SEND=\"SMS; To:1\"\r\r\n> text\r\r\n> \x1a\r\nOK\r\n>");
    QTest::newRow("pairs and lone ends") << QByteArray("\r\n\r\n\n\r\r\ra\n\nb\r\n\rc");
    QByteArray longLine(static_cast<qsizetype>(2 * kLineBound + 17), 'x');
    longLine.insert(100, ">");
    QTest::newRow("long lines without and with ends") << longLine + "\r\n" + longLine + "OK\r\n>" + longLine;
}

void ReaderTest::linesTheSameWhateverTheSplit()
{
    // However the bytes are cut into passes, the log receives the same lines and
    // keeps the same unfinished rest: every byte but the line ends, in order.
    QFETCH(QByteArray, bytes);
    const std::string all = bytes.toStdString();
    auto run = [&](std::size_t piece) {
        std::vector<std::string> lines;
        mero::ResponseReader reader([&](std::string_view line) { lines.emplace_back(line); });
        for (std::size_t at = 0; at < all.size(); at += piece) {
            reader.beginPass();
            reader.take(std::string_view(all).substr(at, piece));
            reader.classify(false);
        }
        lines.push_back(reader.LinePrefix() + reader.PartialLine());
        return lines;
    };
    const std::vector<std::string> whole = run(all.size());
    std::string kept;
    for (const std::string& line : whole) {
        kept += line;
    }
    std::string expected = all;
    std::erase_if(expected, [](char c) { return c == '\r' || c == '\n'; });
    QCOMPARE(kept, expected);
    for (const std::size_t piece : {1, 2, 3, 7, 4095}) {
        QCOMPARE(run(piece), whole);
    }
}

void ReaderTest::passReadsTheQueueEmpty()
{
    // A pty hands over at most 4095 bytes per read: one pass reads on until
    // nothing waits, and classifies only after the last of them.
    FakePort port;
    RecordingHost host;
    mero::ModemLink link(port, host);
    std::string flood;
    for (int i = 0; i < 2000; ++i) {
        flood += "+T Report: \"" + std::to_string(i) + "\"\r\n";
    }
    // Final answers stand at both ends: classifying too early would leave rcOk, the last line
    // gives rcError.
    port.queued = "OK\r\n" + flood + "ERROR\r\n";
    link.Timer1Timer();
    QVERIFY(port.queued.empty());
    QVERIFY(!link.ReaderBacklog());
    QCOMPARE(link.log().size(), std::size_t(2002));
    // OK holds index 0, so index 1000 is report 999.
    QCOMPARE(link.log().lines()[1000], std::string("+T Report: \"999\""));
    QCOMPARE(link.CurrentResponse, mero::rcError);
}

void ReaderTest::floodPassKeepsWithinItsBudget()
{
    FakePort port;
    port.readLimit = 64 * 1024;
    RecordingHost host;
    mero::ModemLink link(port, host);
    // 63 letters and the LF make 64 bytes, so a byte budget divided by 64 is a number of lines.
    const std::string line(63, 'r');
    const std::size_t lines = 3 * mero::kReaderPassBytes / 64;
    for (std::size_t i = 0; i < lines; ++i) {
        port.queued += line + "\n";
    }
    link.Timer1Timer();
    // The pass stopped on its budget and says so; the rest waits in order.
    QVERIFY(link.ReaderBacklog());
    QVERIFY(!port.queued.empty());
    QVERIFY(link.log().size() <= mero::kReaderPassBytes / 64 + 1);
    int passes = 1;
    while (link.ReaderBacklog()) {
        link.Timer1Timer();
        ++passes;
    }
    // The queue held three budgets' worth, so fewer passes would mean that one read too much.
    QVERIFY(passes >= 3);
    QCOMPARE(link.log().size(), lines);
    QVERIFY(port.queued.empty());
}

void ReaderTest::idlePassReenablesControls()
{
    FakePort port;
    RecordingHost host;
    mero::ModemLink link(port, host);
    port.queued = "OK\r\n";
    link.Timer1Timer();
    // Forgets what the first pass enabled, so the count below belongs to the idle pass.
    host.enables.clear();
    link.Timer1Timer(); // nothing waits: no bytes, no classification
    // An empty pass leaves the last code standing, and that final answer is what allows the
    // controls.
    QCOMPARE(link.CurrentResponse, mero::rcOk);
    QCOMPARE(host.enables.size(), std::size_t(1));
    QCOMPARE(host.enables.front(), std::make_pair(true, true));
}

void ReaderTest::controlsNotReenabledWithoutFinalAnswer()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.arrive("\r\n> ");
    f.link.Timer1Timer();
    QCOMPARE(f.link.CurrentResponse, mero::rcPrompt);
    // A prompt is no final answer, so the pass that read it must leave the controls as they are.
    QVERIFY(f.host.enables.empty());
}

void ReaderTest::closedPortPassDoesNothing()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.arrive("OK\r\n");
    // Closing comes after the bytes were sent but before the pass, so the pass has something it
    // must not read.
    f.link.ClosePort();
    f.link.Timer1Timer();
    QVERIFY(f.link.log().lines().empty());
    QCOMPARE(f.link.CurrentResponse, mero::rcNone);
    QVERIFY(f.host.enables.empty());
}

void ReaderTest::floodWithoutLineEndsIsLoggedInPieces()
{
    LinkFixture f;
    QVERIFY(f.open());
    const std::size_t total = kLineBound + 1000;
    std::string flood;
    for (std::size_t i = 0; i < total; ++i) {
        flood.push_back(static_cast<char>('a' + i % 26));
    }
    // Deliver in pieces the terminal buffer takes, reading as they arrive.
    for (std::size_t at = 0; at < flood.size(); at += 2048) {
        f.arrive(flood.substr(at, 2048));
        f.link.Timer1Timer();
    }
    const mero::LineSpan lines = f.link.log().lines();
    QCOMPARE(lines.size(), std::size_t(1));
    QCOMPARE(lines[0].size(), kLineBound);
    // Nothing vanished: the logged piece and the unfinished rest give the whole.
    QCOMPARE(std::string(lines[0]) + f.link.PartialLine(), flood);
}

void ReaderTest::logKeepsWithinItsBounds()
{
    // Long pieces of a flood: the byte bound gives way long before the line bound.
    mero::ResponseLog log;
    const std::size_t pieces = 2 * kLogBytes / kLineBound;
    std::size_t held = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        log.append(std::string(kLineBound - 8, 'x') + std::to_string(10000000 + i));
        held = 0;
        for (const std::string_view line : log.lines()) {
            held += line.size();
        }
        QVERIFY(held <= kLogBytes);
        // The blocks of the lines given away went with them: what the log
        // holds is its bound, a block being filled, and the room for views.
        QVERIFY2(log.heldBytes() <= kLogBytes + 2 * 1024 * 1024 + kLogLines * sizeof(std::string_view),
                 qPrintable(QString::number(log.heldBytes())));
    }
    // Every line is either held or counted as given away, and the newest is whole.
    QCOMPARE(log.size() + log.droppedLines(), pieces);
    QVERIFY(log.droppedLines() > 0);
    QCOMPARE(log.lines().back().substr(kLineBound - 8), std::to_string(10000000 + pieces - 1));
}

// Past its count the log gives the oldest lines away in one block and says
// how many; past its bytes, down to seven eighths of them.
void ReaderTest::logGivesWayInBlocks()
{
    mero::ResponseLog log;
    for (std::size_t i = 0; i < kLogLines; ++i)
        log.append(std::to_string(i));
    QCOMPARE(log.droppedLines(), std::size_t(0));
    log.append("one more");
    QCOMPARE(log.droppedLines(), kTrimBlock);
    QCOMPARE(log.size(), kLogLines + 1 - kTrimBlock);
    QCOMPARE(log.lines().front(), std::to_string(kTrimBlock));
    QCOMPARE(log.lines().back(), std::string("one more"));

    mero::ResponseLog bytes;
    const std::string piece(kLineBound, 'b');
    std::size_t appended = 0;
    while (bytes.droppedLines() == 0) {
        bytes.append(piece);
        ++appended;
    }
    QCOMPARE(appended, kLogBytes / kLineBound + 1);
    QCOMPARE(bytes.size(), (kLogBytes - kLogBytes / 8) / kLineBound);
}

// "Clear" leaves the log without its lines' storage, not only without lines.
void ReaderTest::clearGivesTheLinesMemoryBack()
{
    mero::ResponseLog log;
    for (int i = 0; i < 100000; ++i)
        log.append("+T Report: \"" + std::to_string(i) + "\" and some more text to be a heap block");
    QVERIFY(log.heldBytes() >= 100000 * 50);
    log.clear();
    QCOMPARE(log.size(), std::size_t(0));
    QCOMPARE(log.heldBytes(), std::size_t(0));
    log.append("after");
    QCOMPARE(log.lines(), std::vector<std::string>{"after"});
}

QTEST_GUILESS_MAIN(ReaderTest)
#include "tst_reader.moc"
