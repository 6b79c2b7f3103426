// The simulated modem's program, run as a user runs it from a terminal: --help
// and --version answer on standard output and exit 0, wrong options are
// refused with the usage on standard error and exit 2 before anything is made,
// and good options start the modem until SIGTERM ends it.

#include "ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The program's path is fixed when this test is compiled. This helper suits runs that end by
// themselves; the tests that send signals start a QProcess instead, because they need the process
// while it still runs.
ProgramRun RunSimModem(const QStringList& arguments)
{
    return RunProgram(QStringLiteral(VORN_SIMMODEM), arguments);
}

// Expected both on standard output for --help and on standard error for a refusal. Matched with
// startsWith, so the rest of the usage line may change freely.
const QString kUsageStart = QStringLiteral("usage: vorn-simmodem --link PATH ");

} // namespace

class SimModemProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpNamesEveryOption_data();
    void helpNamesEveryOption();
    void versionIsTheProjects();
    void refusesWrongOptions_data();
    void refusesWrongOptions();
    void runsUntilTerminated();
    void recordsAndComesBackAfterSigusr1();
};

void SimModemProgramTest::helpNamesEveryOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{"--help"};
    // No --link is given here, so the row also shows that --help wins over a missing link, while
    // --verbose alone is refused in refusesWrongOptions.
    QTest::newRow("after good options") << QStringList{"--verbose", "--fault", "split", "--help"};
    // Answered as it stands: what follows is not judged.
    QTest::newRow("before a wrong option") << QStringList{"--help", "--bogus"};
}

void SimModemProgramTest::helpNamesEveryOption()
{
    QFETCH(QStringList, arguments);
    const ProgramRun run = RunSimModem(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QVERIFY2(run.out.startsWith(kUsageStart), qPrintable(run.out));
    // The pattern wants a line break, two spaces, the option and a space, as in "\n  --away MS ",
    // so an option must open its own line in the help and not just be mentioned in some text.
    for (const char* option : {"--link PATH", "--fault FAULT", "--verdict V", "--error-for TEXT",
                               "--record FILE", "--away MS", "--verbose", "--help", "--version"})
        QVERIFY2(run.out.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(option))), option);
    for (const char* word :
         {"silent", "error", "delay:MS", "split", "nolineends", "stopreading", "ok", "never", "late:MS"})
        QVERIFY2(run.out.contains(QLatin1String(word)), word);
}

void SimModemProgramTest::versionIsTheProjects()
{
    const ProgramRun run = RunSimModem({QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // The whole output is compared, so one extra line or a missing line break fails. The version
    // macro has to be a string literal, as it is joined to its neighbours at compile time.
    QCOMPARE(run.out, QStringLiteral("vorn-simmodem " MERO_PRODUCT_VERSION "\n"));
}

void SimModemProgramTest::refusesWrongOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{"--bogus"};
    // The counterpart of "before a wrong option" above: with the order turned round, the wrong
    // option comes first and decides.
    QTest::newRow("unknown option before --help") << QStringList{"--bogus", "--help"};
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("no link") << QStringList{"--verbose"};
    QTest::newRow("link without its path") << QStringList{"--link"};
    // LINK is a placeholder that the test swaps for a real path. With the link in order, the
    // option the row is named after is the only thing left to refuse.
    QTest::newRow("unknown fault") << QStringList{"--fault", "loud", "--link", "LINK"};
    QTest::newRow("delay without a number") << QStringList{"--fault", "delay:", "--link", "LINK"};
    QTest::newRow("negative delay") << QStringList{"--fault", "delay:-5", "--link", "LINK"};
    QTest::newRow("unknown verdict") << QStringList{"--verdict", "maybe", "--link", "LINK"};
    // Starting with a number is not enough: the unit after the 5 makes the value wrong.
    QTest::newRow("late verdict with a unit") << QStringList{"--verdict", "late:5ms", "--link", "LINK"};
    QTest::newRow("stray argument") << QStringList{"--link", "LINK", "extra"};
    QTest::newRow("empty error-for") << QStringList{"--error-for", "", "--link", "LINK"};
    QTest::newRow("away without a number") << QStringList{"--away", "soon", "--link", "LINK"};
    QTest::newRow("record without its file") << QStringList{"--link", "LINK", "--record"};
}

// Refused before the terminal or the link is made.
void SimModemProgramTest::refusesWrongOptions()
{
    QFETCH(QStringList, arguments);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("ttyVORN"));
    // The replacement is case-sensitive and works inside each string, so "LINK" becomes the path
    // while "--link" stays as it is.
    arguments.replaceInStrings(QStringLiteral("LINK"), link);
    const ProgramRun run = RunSimModem(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(kUsageStart), qPrintable(run.err));
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Every option with a value that it takes; SIGTERM ends it with 0 and the link
// goes with it.
void SimModemProgramTest::runsUntilTerminated()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("ttyVORN"));
    QProcess process;
    process.start(QStringLiteral(VORN_SIMMODEM),
                  {"--link", link, "--fault", "delay:5", "--verdict", "late:10", "--verbose"});
    QVERIFY(process.waitForStarted(60000));
    QByteArray out;
    // The ready line may arrive in pieces, so they are gathered up to the first line break. The
    // wait also ends when the program exits or is silent for a minute, and the check below then
    // fails and shows what had come.
    while (!out.contains('\n') && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    // The terminal's number differs from run to run, so only its directory is compared.
    QVERIFY2(out.startsWith("vorn-simmodem: ready on " + QFile::encodeName(link) + " -> /dev/pts/"),
             out.constData());
    QVERIFY(QFileInfo(link).isSymLink());
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(60000));
    // A process killed by an uncaught SIGTERM would count as CrashExit, so this holds only if the
    // program handles the signal and exits by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

namespace {

// The console's end: the device opened raw, lines written, answers read.
class Line
{
public:
    // O_NOCTTY keeps the device from becoming the test's controlling terminal, whose hang-up could
    // send SIGHUP to the test itself.
    explicit Line(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY))
    {
        // Without raw mode the terminal would hold back the "> " prompt until a line break came,
        // turn a received CR into LF and echo the modem's answers back to it.
        termios raw{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_fd, TCSANOW, &raw);
        }
    }
    ~Line()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    bool isOpen() const { return m_fd >= 0; }

    // Writes bytes and reads until the answer ends with end; what was read.
    QByteArray exchange(const QByteArray& bytes, const QByteArray& end)
    {
        // A short or failed write gives an empty answer, which fails the caller's endsWith check.
        if (::write(m_fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) != bytes.size())
            return {};
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        // Ten seconds cover the whole exchange, and polling in steps of 100 ms keeps that limit in
        // view. On timeout the partial answer is returned, so callers must check its ending again.
        while (!answer.endsWith(end) && timer.elapsed() < 10000) {
            pollfd in{m_fd, POLLIN, 0};
            if (::poll(&in, 1, 100) == 1 && (in.revents & POLLIN)) {
                char buffer[512];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                answer.append(buffer, n);
            }
        }
        return answer;
    }
    // Whether the line hangs up within ten seconds.
    bool hangsUp()
    {
        // POLLHUP is reported without being asked for. Unread input also ends the poll, with false
        // if there is no hang-up yet, so read all answers first.
        pollfd in{m_fd, POLLIN, 0};
        return ::poll(&in, 1, 10000) == 1 && (in.revents & POLLHUP);
    }

private:
    int m_fd = -1;
};

} // namespace

// --record, --error-for and --away as the gateway's tests use them: each
// message's verdict lands in the file, SIGUSR1 hangs the line up and the link
// comes back to another terminal, where the modem answers again.
void SimModemProgramTest::recordsAndComesBackAfterSigusr1()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("ttyVORN"));
    const QString record = folder.filePath(QStringLiteral("record.jsonl"));
    QProcess process;
    process.start(QStringLiteral(VORN_SIMMODEM),
                  {"--link", link, "--record", record, "--error-for", "FAIL", "--away", "300"});
    QVERIFY(process.waitForStarted(60000));
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    // Kept to tell the new terminal from this one after the hang-up.
    const QString oldSlave = QFileInfo(link).symLinkTarget();
    QVERIFY(oldSlave.startsWith(QStringLiteral("/dev/pts/")));
    {
        Line line(link);
        QVERIFY(line.isOpen());
        QVERIFY(line.exchange("AT+VORN=2\r", "OK\r\n").endsWith("OK\r\n"));
        // Each message takes three steps: the command brings a prompt, the text brings another,
        // and the byte 0x1a ends the message and brings the verdict. "FAIL this one" contains the
        // --error-for text and gets ERROR; "a good one" gets OK.
        for (const QByteArray& text : {QByteArray("FAIL this one"), QByteArray("a good one")}) {
            QVERIFY(line.exchange("AT+T SEND=\"Express; Dial:1\"\r", "> ").endsWith("> "));
            QVERIFY(line.exchange(text + "\r", "> ").endsWith("> "));
            const QByteArray verdict = text.startsWith("FAIL") ? "ERROR\r\n" : "OK\r\n";
            QVERIFY(line.exchange("\x1a", verdict).endsWith(verdict));
        }
        ::kill(static_cast<pid_t>(process.processId()), SIGUSR1);
        QVERIFY(line.hangsUp());
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
    // A link that had never been replaced would pass the wait above, but not this.
    QVERIFY(QFileInfo(link).symLinkTarget() != oldSlave);
    {
        Line line(link);
        QVERIFY(line.isOpen());
        QVERIFY(line.exchange("AT\r", "OK\r\n").endsWith("OK\r\n"));
    }

    // Read while the modem still runs, so the verdicts must reach the file without waiting for its
    // exit.
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the end after the last LF
    // Records follow the order of the messages. The size check above returns on failure, so both
    // indexes are valid here.
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("verdict").toString(), QStringLiteral("error"));
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("verdict").toString(), QStringLiteral("ok"));

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // The link made after the hang-up must be removed on exit just like a first one.
    QVERIFY(!QFileInfo(link).isSymLink());
}

// No display is needed, as this main creates only a QCoreApplication. The moc include follows
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SimModemProgramTest)
#include "tst_simmodem_program.moc"
