// The reader between exchanges and the log view under load: a pass follows
// received bytes without waiting for Timer1, a descriptor that reports bytes
// where none wait is not spun on, the view converts only the part of a line
// in sight and still shows exactly what the line holds, the unfinished line
// stays right as it grows in pieces and across the line bound, and the view
// shows what the log holds after "Clear".

#include "ConsoleFixture.h"

#include "LinkConstants.h"
#include "LogView.h"

#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <string_view>
#include <thread>

namespace {

// The longest piece the reader logs of a line the modem never ends.
constexpr std::size_t kLineBound = 64 * 1024;

// Bytes 80 to 9F in code page 1252; an undefined byte stands for the C1
// character of its own value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QChar ShownByte(unsigned char b)
{
    if (b < 0x20)
        return QChar(static_cast<char16_t>(0x2400 + b));
    if (b == 0x7f)
        return QChar(static_cast<char16_t>(0x2421));
    if (b >= 0x80 && b <= 0x9f)
        return QChar(kHigh[b - 0x80]);
    return QChar(static_cast<char16_t>(b));
}

// The view's text for a line, as its rules say, worked out byte by byte on
// its own: a "PPPPassword:" or "Password:" key not after an ASCII letter has
// its value, up to the next ";" or else the next double quote or else the
// line's end, shown as "********" when not empty; the search goes on after
// the value. Each byte is one character, control bytes their pictures.
QString Expected(std::string_view line)
{
    static constexpr std::string_view keys[] = {"PPPPassword:", "Password:"};
    QString shown;
    std::size_t i = 0;
    while (i < line.size()) {
        const bool afterLetter = i > 0 && std::isalpha(static_cast<unsigned char>(line[i - 1])) != 0 &&
                                 static_cast<unsigned char>(line[i - 1]) < 0x80;
        std::size_t keyLength = 0;
        for (const std::string_view key : keys) {
            if (!afterLetter && line.substr(i).starts_with(key)) {
                keyLength = key.size();
                break;
            }
        }
        if (keyLength == 0) {
            shown.append(ShownByte(static_cast<unsigned char>(line[i])));
            ++i;
            continue;
        }
        for (std::size_t k = 0; k < keyLength; ++k)
            shown.append(QChar(static_cast<char16_t>(line[i + k])));
        const std::size_t start = i + keyLength;
        std::size_t end = line.find(';', start);
        if (end == std::string_view::npos)
            end = line.find('"', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            shown.append(QStringLiteral("********"));
        i = end;
    }
    return shown;
}

// A window idle on a pseudo-terminal of its own, Timer1 stopped: a pass that
// runs comes from the watch of the port's readiness.
struct WatchedRig
{
    ConsoleRig rig;
    mero::sim::Pty pty;
    TForm1* form = nullptr;

    bool open()
    {
        form = &rig.openIdle();
        form->Timer1->stop();
        form->link().settings().devices[0] = pty.devicePath();
        return form->link().OpenPort();
    }
};

// A port whose readiness descriptor (one end of a pipe with a byte in it)
// always polls readable, though no bytes ever wait.
class AlwaysReadyPort : public mero::SerialPort
{
public:
    AlwaysReadyPort()
    {
        if (pipe(m_pipe) == 0 && ::write(m_pipe[1], "x", 1) != 1)
            m_pipe[0] = -1;
    }
    ~AlwaysReadyPort() override
    {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    void open(const std::string&, const mero::LineSettings&) override
    {
        m_open = true;
        readinessChanged(m_pipe[0]);
    }
    void close() override
    {
        if (m_open) {
            m_open = false;
            readinessChanged(-1);
        }
    }
    bool isOpen() const override { return m_open; }
    int readinessDescriptor() const override { return m_open ? m_pipe[0] : -1; }
    void setFlowControl(const mero::FlowControl&) override {}
    std::size_t bytesWaiting() override
    {
        ++asked;
        return 0;
    }
    std::string read(std::size_t) override { return {}; }
    void write(std::string_view, std::chrono::milliseconds) override {}

    int asked = 0;

private:
    int m_pipe[2] = {-1, -1};
    bool m_open = false;
};

} // namespace

class TestReaderWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void passFollowsBytesWithoutTimer1();
    void readyWithoutBytesWaitsForTimer1();
    void floodThatNeverStopsLeavesTheWindowItsTurn();
    void shownLineAsItsRulesSay();
    void partInSightIsTheShownLinesStart_data();
    void partInSightIsTheShownLinesStart();
    void unfinishedLineGrowsInPiecesAndAcrossTheBound();
    void viewShowsTheLogAfterClear();
};

void TestReaderWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestReaderWindow::init()
{
    ClearLinkSettings();
}

void TestReaderWindow::passFollowsBytesWithoutTimer1()
{
    WatchedRig w;
    QVERIFY(w.open());
    TForm1& form = *w.form;
    QVERIFY(form.ReadNotifier->socket() >= 0);
    QVERIFY(form.ReadNotifier->isEnabled());
    QVERIFY(!form.LinkWatch_Timer->isActive()); // nothing else wakes an idle window

    w.pty.write("+T Ring\r\n");
    QTRY_COMPARE(form.link().log().lines(), std::vector<std::string>{"+T Ring"});
    w.pty.write("half");
    QTRY_COMPARE(form.logView().unfinishedText(), QStringLiteral("half"));

    // A report that an earlier pass of the same turn has answered finds the
    // descriptor quiet: the watch goes on and the next bytes are read at once.
    form.ReadNotifierActivated();
    QCOMPARE(form.link().LastPassBytes(), std::size_t(0));
    QVERIFY(form.ReadNotifier->isEnabled());

    // Closed and opened again: the watch follows the descriptor, none outlives it.
    form.link().ClosePort();
    QCOMPARE(form.ReadNotifier->socket(), qintptr(-1));
    QVERIFY(!form.ReadNotifier->isEnabled());
    QVERIFY(form.link().OpenPort());
    QVERIFY(form.ReadNotifier->socket() >= 0);
    QVERIFY(form.ReadNotifier->isEnabled());
    w.pty.write(" done\r\n");
    QTRY_COMPARE(form.link().log().size(), std::size_t(2));
    QCOMPARE(form.link().log().lines().back(), std::string("half done"));

    // A line that hangs up is noticed by the watch too, reported once, and
    // its descriptor is no longer watched.
    w.pty.hangUp();
    QTRY_VERIFY(form.link().linkLost());
    QTRY_COMPARE(w.rig.closer.messages().size(), std::size_t(1));
    QCOMPARE(form.ReadNotifier->socket(), qintptr(-1));
    QVERIFY(form.LinkWatch_Timer->isActive()); // looking for the device to come back
    QTest::qWait(200);
    QCOMPARE(w.rig.closer.messages().size(), std::size_t(1));
}

void TestReaderWindow::readyWithoutBytesWaitsForTimer1()
{
    ModalCloser closer;
    auto owned = std::make_unique<AlwaysReadyPort>();
    AlwaysReadyPort& port = *owned;
    TForm1 form(std::move(owned));
    form.Timer1->stop();
    form.Timer2->stop();
    QVERIFY(form.link().OpenPort());

    // One pass for the report, then nothing until the next tick, however
    // often the descriptor says it is ready.
    QTRY_COMPARE(port.asked, 1);
    QTest::qWait(150);
    QCOMPARE(port.asked, 1);
    form.Timer1Timer(); // a tick: its own pass, and the watch again
    QTRY_COMPARE(port.asked, 3);
    QTest::qWait(150);
    QCOMPARE(port.asked, 3);
    QVERIFY(closer.seen.empty());
}

// The reader follows a flood from pass to pass while its bytes keep coming,
// but one that never stops still leaves the event loop its turns (a timer
// fires, a paint is done): a timer that fell due during a turn that spent its
// budget fires before the next turn. And every line arrives, in order.
void TestReaderWindow::floodThatNeverStopsLeavesTheWindowItsTurn()
{
    WatchedRig w;
    QVERIFY(w.open());
    TForm1& form = *w.form;
    std::atomic<bool> stop{false};
    std::atomic<bool> stopped{false};
    std::thread modem([&] {
        for (int block = 0; !stop; ++block) {
            std::string lines;
            for (int i = 0; i < 64; ++i)
                lines += "+T Report: \"" + std::to_string(10000000 + block * 64 + i) + "\" and more text\r\n";
            w.pty.write(lines);
        }
        stopped = true;
    });
    // However the test ends, the modem's last write is read, so that it can end.
    const auto join = qScopeGuard([&] {
        stop = true;
        while (!stopped)
            QTest::qWait(5);
        modem.join();
    });
    int ticks = 0;
    int fullTurns = 0; // since the last tick
    int mostFullTurns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        fullTurns = 0;
    });
    // Connected after the window's own: looks at each turn as it has ended.
    auto turnEnded = [&] {
        if (form.link().ReaderBacklog())
            mostFullTurns = std::max(mostFullTurns, ++fullTurns);
    };
    QObject::connect(form.ReadNotifier, &QSocketNotifier::activated, turnEnded);
    QObject::connect(form.DrainTimer, &QTimer::timeout, turnEnded);
    QObject::connect(form.Timer1, &QTimer::timeout, turnEnded);
    // Precise: it falls due no later than 10 ms after it fired, which a turn
    // that spent its budget has lasted.
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20 && form.link().log().size() > 20000 && mostFullTurns > 0, 20000);
    stop = true;
    QTRY_VERIFY(stopped.load());
    QCOMPARE(mostFullTurns, 1);
    const mero::LineSpan lines = form.link().log().lines();
    const std::size_t first = form.link().log().droppedLines(); // a fast flood reaches the log's bound
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string expected =
            "+T Report: \"" + std::to_string(10000000 + first + i) + "\" and more text";
        QVERIFY2(lines[i] == expected, (std::to_string(i) + ": " + std::string(lines[i])).c_str());
    }
}

void TestReaderWindow::shownLineAsItsRulesSay()
{
    // Every byte, and passwords whose values end at ";", at a double quote and
    // at the end of the line.
    std::string every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    const std::string lines[] = {
        every,
        "+T SEND: \"POP3; PPPPassword:p\xe9\x1b; Password:w\"; x\"Password:",
        std::string("Password:") + every,
    };
    for (const std::string& line : lines)
        QCOMPARE(DisplayLogLine(line), Expected(line));
    QCOMPARE(DisplayLogLine(lines[1]),
             QStringLiteral("+T SEND: \"POP3; PPPPassword:********; Password:********; x\"Password:"));
    QCOMPARE(DisplayLogLine(every).mid(0x7e, 5), QStringLiteral("~\u2421\u20ac\u0081\u201a"));
    QCOMPARE(DisplayLogLine(std::string("\r\x1b\x1a\x9f\xa0\xff", 6)),
             QStringLiteral("\u240d\u241b\u241a\u0178\u00a0\u00ff"));
}

void TestReaderWindow::partInSightIsTheShownLinesStart_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("limit");
    const std::string bound(kLineBound - 40, 'a');
    const struct
    {
        const char* name;
        std::string line;
    } lines[] = {
        {"plain", "+T Report: \"caf\xe9\x01\""},
        {"value to ;", "+T SEND: \"POP3; PPPPassword:ppp-s3cret; Password:pop; Flags:d\""},
        {"value to quote", "x Password:abc\"tail"},
        {"value to the end", "x PPPPassword:abcdefghijkl"},
        {"empty value", "Password:;Password:\"Password:"},
        {"key after a letter", "XPassword:shown; Password:hidden"},
        {"quote then ;", "Password:a\"b; c"},
        {"long line, secret at its end", bound + "Password:" + std::string(30, 's')},
    };
    for (const auto& entry : lines) {
        const qsizetype shown = DisplayLogLine(entry.line).size();
        for (const qsizetype limit :
             {qsizetype(0), qsizetype(1), qsizetype(9), qsizetype(12), shown - 1, shown, shown + 9}) {
            if (limit < 0)
                continue;
            QTest::addRow("%s, %lld characters", entry.name, static_cast<long long>(limit))
                << QByteArray::fromStdString(entry.line) << static_cast<int>(limit);
        }
    }
}

void TestReaderWindow::partInSightIsTheShownLinesStart()
{
    QFETCH(QByteArray, line);
    QFETCH(int, limit);
    const std::string_view bytes(line.constData(), static_cast<std::size_t>(line.size()));
    const QString whole = Expected(bytes);
    qsizetype length = -1;
    QCOMPARE(DisplayLogLine(bytes, limit, &length), whole.left(limit));
    QCOMPARE(length, whole.size());
    QCOMPARE(DisplayLogLine(bytes, limit), whole.left(limit));
}

void TestReaderWindow::unfinishedLineGrowsInPiecesAndAcrossTheBound()
{
    // A line longer than the bound, with a password whose value first seems
    // to end at a double quote and then runs on to a ";" many pieces later,
    // control bytes and bytes above 127, sent in pieces of many sizes.
    std::string line = "+T SEND: \"EMail; PPPPassword:s3cr\"et";
    line += std::string(3000, 'v');
    line += "; \x1b\xe9\x80 ";
    while (line.size() < kLineBound + 5000)
        line += "0123456789abcdef\"Password:x\"";
    WatchedRig w;
    QVERIFY(w.open());
    TForm1& form = *w.form;
    LogView* view = form.Response_Memo;
    view->resize(600, 300);

    std::size_t sent = 0;
    std::size_t piece = 1;
    while (sent < line.size()) {
        const std::size_t n = std::min(piece, line.size() - sent);
        w.pty.write(std::string_view(line).substr(sent, n));
        sent += n;
        piece = piece * 3 % 4093 + 1;
        const bool cut = sent >= kLineBound;
        const std::string partial = line.substr(cut ? kLineBound : 0, sent - (cut ? kLineBound : 0));
        QTRY_COMPARE(form.link().PartialLine().size(), partial.size());
        QCOMPARE(form.logView().unfinishedText(), Expected(partial));
        view->viewport()->grab(); // the part in sight is painted from the same bytes
    }
    // The line reached the bound once: its first piece is logged, the rest is
    // still the unfinished line, and the log's row shows that piece.
    QCOMPARE(form.link().log().size(), std::size_t(1));
    QCOMPARE(form.link().log().lines()[0], line.substr(0, kLineBound));
    QCOMPARE(form.logView().lineText(0), Expected(line.substr(0, kLineBound)));
    QVERIFY(!form.logView().unfinishedText().contains(QStringLiteral("s3cr")));

    // A line end completes it; the view shows no unfinished line any more.
    w.pty.write("\r\n");
    QTRY_COMPARE(form.link().log().size(), std::size_t(2));
    QCOMPARE(form.link().log().lines()[1], line.substr(kLineBound));
    QTRY_VERIFY(form.logView().unfinishedText().isEmpty());
}

void TestReaderWindow::viewShowsTheLogAfterClear()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    mero::ResponseLog& log = form.link().log();
    for (std::size_t i = 0; i < 1000000 + 10; ++i) // past the log's bound of a million lines
        log.append("line " + std::to_string(i));
    QVERIFY(log.droppedLines() > 0);
    form.SpeedButton1->click();
    QCOMPARE(log.size(), std::size_t(0));
    QCOMPARE(log.droppedLines(), std::size_t(0));
    QCOMPARE(form.logView().lineCount(), std::size_t(0));
    QCOMPARE(form.Response_Memo->verticalScrollBar()->maximum(), 0);

    // The log fills again from its start, and the view with it.
    log.append("+T SEND: \"POP3; Password:s3cret\"");
    log.append("OK");
    QCOMPARE(ViewLines(form.Response_Memo),
             (QStringList{DisplayLogLine("+T SEND: \"POP3; Password:s3cret\""), QStringLiteral("OK")}));
    QCOMPARE(form.Label1->text(), QStringLiteral("Log:"));
}

QTEST_MAIN(TestReaderWindow)
#include "tst_reader_window.moc"
