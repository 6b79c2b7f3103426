// The session transcript: its text form, what the link records in it (and
// that the log's clearing leaves it alone), its bound, a save written whole or
// not at all, and the live file that grows by each entry.

#include "FileSizeLimit.h"
#include "LinkFixture.h"
#include "Transcript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using mero::Transcript;
using mero::TranscriptEntry;
using Way = mero::TranscriptEntry::Way;

namespace {

// 2026-12-21 04:20:01.002 in the test's zone (Central European, +0100 then).
std::chrono::system_clock::time_point At(int second, int millisecond)
{
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 21;
    local.tm_hour = 4;
    local.tm_min = 20;
    local.tm_sec = second;
    // A negative value lets mktime() find out from the zone's rules whether summer time holds; for
    // December it settles on standard time, +0100.
    local.tm_isdst = -1;
    // mktime() reads the fields as local time, so the result is right only once initTestCase() has
    // set the zone. A time_t holds whole seconds, hence the milliseconds are added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
           std::chrono::milliseconds(millisecond);
}

std::string FileText(const QString& path)
{
    // Gives the file's bytes unchanged. A file that cannot be opened gives a text no transcript
    // contains, so the caller's comparison fails and shows why.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot be read)";
    return file.readAll().toStdString();
}

int Mode(const QString& path)
{
    // Zeroed first: if stat() fails, the mode comes out as 0 and not as leftover stack contents,
    // and a check for 0600 fails cleanly.
    struct stat status
    {
    };
    ::stat(QFile::encodeName(path).constData(), &status);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type, so a
    // plain private file compares equal to 0600.
    return static_cast<int>(status.st_mode & 07777);
}

// What the transcript recorded, as "TX ..." and "RX ..." with the raw bytes.
std::vector<std::string> Recorded(const Transcript& transcript)
{
    std::vector<std::string> recorded;
    for (const TranscriptEntry& entry : transcript.entries())
        recorded.push_back((entry.way == Way::Sent ? "TX " : "RX ") + std::string(entry.bytes));
    return recorded;
}

// The lines of a saved file after its header, each without its time stamp;
// "(bad header)" or "(bad time stamp)" where the file breaks its form.
QStringList SavedEntries(const std::string& text)
{
    static const QRegularExpression header(QStringLiteral(
        R"(^# MERO transcript, begun \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4}; passwords are masked as in the log$)"));
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    if (text.empty() || text.back() != '\n')
        return {QStringLiteral("(no line end at the end)")};
    QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
    lines.removeLast();
    if (lines.isEmpty() || !header.match(lines.takeFirst()).hasMatch())
        return {QStringLiteral("(bad header)")};
    for (QString& line : lines) {
        const QRegularExpressionMatch at = stamp.match(line);
        line = at.hasMatch() ? line.mid(at.capturedLength()) : QStringLiteral("(bad time stamp)");
    }
    return lines;
}

// The front of an entry line: date, time to the millisecond, a label in brackets if there is one,
// then the direction. The header does not match, so it must be taken off before lines are checked
// against this.
const QRegularExpression
    kEntryLine(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (\[.*\] )?[TR]X .*$)"));

} // namespace

// Lets entryLine_data() use Way as a column type and entryLine() fetch it back.
Q_DECLARE_METATYPE(Way)

class TranscriptTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void entryLine_data();
    void entryLine();
    void headerAndDroppedNote();
    void linkRecordsWritesAndLines();
    void bound_data();
    void bound();
    void defaultBoundIsTheLogs();
    void entriesCostTheirBytesAndAHead();
    void entriesKeepTheirDevice();
    void saveWritesTheWholeRecord();
    void failedSaveKeepsWhatWasThere();
    void liveFileGrowsByEachEntry();
    void liveFileHeldLinesAreWrittenAtTheEnd();
    void liveFileAppendsToAnExistingFile();
    void liveFileFailureReportedOnce_data();
    void liveFileFailureReportedOnce();
    void liveFileSharedByThreads();
    void liveFileHoldsAFloodAtTheEnd();
};

void TranscriptTest::initTestCase()
{
    // In this notation the sign is reversed: CET-1 is one hour ahead of UTC. The rules for summer
    // time are spelled out in the string, so the expected texts depend neither on the machine's
    // own zone nor on its zone database.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
}

void TranscriptTest::entryLine_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expected");
    const QString at = QStringLiteral("2026-12-21 04:20:01.002 ");
    QTest::newRow("a command line with its CR")
        << Way::Sent << QByteArray("AT+T MSN?\r") << QString() << at + QStringLiteral("TX AT+T MSN?\u240d");
    QTest::newRow("ESC") << Way::Sent << QByteArray("\x1b") << QString() << at + QStringLiteral("TX \u241b");
    QTest::newRow("Ctrl-Z") << Way::Sent << QByteArray("\x1a") << QString()
                            << at + QStringLiteral("TX \u241a");
    QTest::newRow("a received line with passwords")
        << Way::Received << QByteArray("+T SEND: \"POP3; PPPPassword:ppp; Username:anna; Password:pop\"")
        << QString()
        << at +
               QStringLiteral("RX +T SEND: \"POP3; PPPPassword:********; Username:anna; Password:********\"");
    QTest::newRow("a sent line with a password")
        << Way::Sent << QByteArray("AT+T SEND=\"TransMode;Keep:0;Password:secret\"\r") << QString()
        << at + QStringLiteral("TX AT+T SEND=\"TransMode;Keep:0;Password:********\"\u240d");
    QTest::newRow("bytes above 127 in code page 1252")
        << Way::Received << QByteArray("Gr\xfc\xdf \x80 \x93x\x94") << QString()
        << at + QStringLiteral("RX Gr\u00fc\u00df \u20ac \u201cx\u201d");
    QTest::newRow("a line after the prompt")
        << Way::Received << QByteArray("> Hello") << QString() << at + QStringLiteral("RX > Hello");
    QTest::newRow("other control bytes and DEL") << Way::Received << QByteArray("a\tb\x7f", 4) << QString()
                                                 << at + QStringLiteral("RX a\u2409b\u2421");
    QTest::newRow("shown bytes among long plain runs")
        << Way::Received
        << QByteArray("0123456789\x1b"
                      "ABCDEFGHIJKLMNOP\xfc"
                      "~~~~~~~~ \x7f"
                      "end")
        << QString() << at + QStringLiteral("RX 0123456789\u241bABCDEFGHIJKLMNOP\u00fc~~~~~~~~ \u2421end");
    QTest::newRow("a device's label") << Way::Sent << QByteArray("AT\r") << QStringLiteral("/dev/ttyUSB1")
                                      << at + QStringLiteral("[/dev/ttyUSB1] TX AT\u240d");
    QTest::newRow("a device's label with a line break and a letter beyond ASCII")
        << Way::Sent << QByteArray("AT\r") << QStringLiteral("/dev/serial/by-id/usb-Gr\u00fc\nn")
        << at + QStringLiteral("[/dev/serial/by-id/usb-Gr\u00fc\u240an] TX AT\u240d");
}

void TranscriptTest::entryLine()
{
    QFETCH(Way, way);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, device);
    QFETCH(QString, expected);
    const std::string held = bytes.toStdString();
    const TranscriptEntry entry{At(1, 2), way, held};
    QCOMPARE(QString::fromStdString(mero::TranscriptLine(entry, device.toStdString())), expected);
}

void TranscriptTest::headerAndDroppedNote()
{
    QCOMPARE(
        mero::TranscriptHeader(At(0, 123)),
        std::string(
            "# MERO transcript, begun 2026-12-21 04:20:00.123 +0100; passwords are masked as in the log"));
    QCOMPARE(mero::TranscriptDroppedNote(50000),
             std::string("# 50000 earlier entries dropped to keep the transcript within its bound"));
}

// The link records each write and each completed line, in order; the
// unfinished line only once it is complete. Clearing the log leaves the
// transcript as it is, and the log as the reader made it.
void TranscriptTest::linkRecordsWritesAndLines()
{
    LinkFixture f;
    QVERIFY(f.open());
    Transcript transcript;
    f.link.setTranscript(&transcript);

    // The peer answers only after it has seen the CR, so the answer cannot come before the
    // command. It ends in the middle of a line, "par", to leave an unfinished one behind.
    std::jthread peer([&] {
        f.pty.readUntil("\r", 3s);
        f.pty.write("AT\r\r\nOK\r\npar");
    });
    QCOMPARE(f.link.SendCommand("AT", 2000), mero::rcOk);
    // Joined before more text arrives: "par" is then surely in the terminal ahead of "tial", and
    // the two make up one line.
    peer.join();
    f.arrive("tial\r\n\r\n> ");
    f.link.Timer1Timer();
    // Cleared while "> " is still an unfinished line. The later "Hi" must complete it to "> Hi",
    // in the log as well as in the transcript.
    f.link.log().clear();
    f.arrive("Hi\r\n");
    f.link.Timer1Timer();
    f.link.SendRawChar(27);

    // The break right after the echoed CR gives an empty entry, "RX ", whereas the empty line
    // ahead of the prompt is expected to leave none.
    const std::vector<std::string> expected{"TX AT\r",    "RX AT",   "RX ",    "RX OK",
                                            "RX partial", "RX > Hi", "TX \x1b"};
    QCOMPARE(Recorded(transcript), expected);
    QCOMPARE(f.link.log().lines(), std::vector<std::string>{"> Hi"});
    // The transcript is declared after the fixture and is destroyed before it, so the link must
    // let go of the pointer first.
    f.link.setTranscript(nullptr);
}

void TranscriptTest::bound_data()
{
    QTest::addColumn<int>("entries"); // bound on the count
    QTest::addColumn<int>("bytes");   // bound on the bytes
    QTest::addColumn<int>("made");    // entries of 10 bytes made
    QTest::addColumn<int>("dropped"); // the oldest given away
    // Exactly ten entries against a bound of ten: reaching a bound drops nothing, only passing it
    // does.
    QTest::newRow("within both bounds") << 10 << 1000 << 10 << 0;
    // The eleventh entry passes the count, and a block of 4 goes at once, leaving 7.
    QTest::newRow("one past the count: a block goes") << 10 << 1000 << 11 << 4;
    // Eleven entries make 110 bytes against a bound of 100. Seven eighths of 100 is 87.5; nine
    // entries, 90 bytes, are still too many and eight, 80 bytes, fit, so 3 go.
    QTest::newRow("past the bytes: down to seven eighths") << 1000 << 100 << 11 << 3;
}

void TranscriptTest::bound()
{
    QFETCH(int, entries);
    QFETCH(int, bytes);
    QFETCH(int, made);
    QFETCH(int, dropped);
    Transcript transcript({}, {static_cast<std::size_t>(entries), static_cast<std::size_t>(bytes), 4});
    for (int i = 0; i < made; ++i)
        transcript.received(QByteArray::number(1000000000 + i).toStdString());
    QCOMPARE(transcript.droppedEntries(), std::size_t(dropped));
    QCOMPARE(transcript.entries().size(), std::size_t(made - dropped));
    // The newest are kept, in order.
    QCOMPARE(std::string(transcript.entries().back().bytes), std::to_string(1000000000 + made - 1));
    QCOMPARE(std::string(transcript.entries().front().bytes), std::to_string(1000000000 + dropped));
    const std::string text = mero::RenderTranscript(transcript);
    const std::string note = "\n# " + std::to_string(dropped) +
                             " earlier entries dropped to keep the transcript within its bound\n";
    QCOMPARE(text.find(note) != std::string::npos, dropped > 0);
}

void TranscriptTest::defaultBoundIsTheLogs()
{
    Transcript transcript;
    // The loop makes 1000001 entries, one more than a million. One block of 50000 goes, which
    // leaves 950001.
    for (std::size_t i = 0; i <= 1000000; ++i)
        transcript.sent("\x1a");
    QCOMPARE(transcript.droppedEntries(), std::size_t(50000));
    QCOMPARE(transcript.entries().size(), std::size_t(950001));
}

// Each entry is kept as its bytes and a head of 16 bytes, packed into blocks
// (two of them at most partly filled)
// that go back to the system as the oldest entries give way; every entry
// comes back as it was made, an empty one and one larger than a block too.
void TranscriptTest::entriesCostTheirBytesAndAHead()
{
    constexpr std::size_t kBlock = mero::TranscriptEntries::kBlockBytes;
    Transcript transcript({}, {200000, std::size_t(1) << 40, 50000});
    const std::string large(kBlock + 5, 'L');
    transcript.sent("");
    transcript.received(large);
    std::size_t bytes = large.size();
    for (int i = 0; i < 100000; ++i) {
        const std::string line = "+T Report: \"" + std::to_string(1000000 + i) + "\"";
        transcript.received(line);
        bytes += line.size();
    }
    const mero::TranscriptEntries& entries = transcript.entries();
    QCOMPARE(entries.size(), std::size_t(100002));
    QVERIFY2(entries.blockBytes() <= bytes + 16 * entries.size() + 2 * kBlock,
             qPrintable(QString::number(entries.blockBytes())));
    QCOMPARE(entries[0].bytes, std::string_view());
    QCOMPARE(entries[0].way, Way::Sent);
    QCOMPARE(entries[1].bytes.size(), large.size());
    QCOMPARE(entries[1].way, Way::Received);
    QCOMPARE(std::string(entries[100001].bytes), std::string("+T Report: \"1099999\""));
    int i = -2;
    for (const TranscriptEntry& entry : entries) {
        if (i >= 0 && entry.bytes != "+T Report: \"" + std::to_string(1000000 + i) + "\"")
            QFAIL(qPrintable(
                QString::fromUtf8(entry.bytes.data(), static_cast<qsizetype>(entry.bytes.size()))));
        ++i;
    }
    QCOMPARE(i, 100000);

    // Past the count bound the oldest block of entries goes, the large one
    // with them, and its memory.
    const std::size_t before = entries.blockBytes();
    for (int n = 0; n < 100000; ++n)
        transcript.received("+T Report: \"2000000\"");
    QCOMPARE(transcript.droppedEntries(), std::size_t(50000));
    QVERIFY2(entries.blockBytes() < before + 100000 * 36 - kBlock,
             qPrintable(QString::number(entries.blockBytes())));
    QCOMPARE(std::string(entries.front().bytes), "+T Report: \"" + std::to_string(1000000 + 49998) + "\"");
}

// A device named in the course of the transcript labels the entries made
// from then on; those made before keep theirs, in the record, in a save and
// in the live file.
void TranscriptTest::entriesKeepTheirDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared before the transcript, which is given a pointer to it, and so destroyed after it.
    mero::TranscriptFile file(dir.filePath(QStringLiteral("live.txt")).toStdString());
    Transcript transcript("/dev/ttyS0");
    transcript.setLiveFile(&file);
    transcript.sent("AT\r");
    transcript.setDevice("/dev/ttyUSB0");
    transcript.received("OK");
    // Back to the first device: labels taken from the current device when the save is made would
    // wrongly mark the middle entry as ttyS0 too.
    transcript.setDevice("/dev/ttyS0");
    transcript.sent("ATI\r");
    QCOMPARE(transcript.device(), std::string("/dev/ttyS0"));

    const QStringList labels{QStringLiteral("[/dev/ttyS0] TX"), QStringLiteral("[/dev/ttyUSB0] RX"),
                             QStringLiteral("[/dev/ttyS0] TX")};
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    QVERIFY(!mero::SaveTranscript(transcript, saved.toStdString()).failed());
    for (const QString& path : {saved, dir.filePath(QStringLiteral("live.txt"))}) {
        // Skipping empty parts removes the piece after the last newline, and mid(1) the header, so
        // line i belongs to label i.
        const QStringList lines =
            QString::fromStdString(FileText(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        QCOMPARE(lines.size(), labels.size());
        // Split at spaces, field 0 is the date and 1 the time; fields 2 and 3 are the label and
        // the direction.
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].section(QLatin1Char(' '), 2, 3) == labels[i], qPrintable(lines[i]));
    }
}

void TranscriptTest::saveWritesTheWholeRecord()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Transcript transcript;
    transcript.sent("AT+T MSN?\r");
    transcript.received("+T MSN: \"12345\"");
    const QString path = dir.filePath(QStringLiteral("session.txt"));
    QVERIFY(QFile(path).open(QIODevice::WriteOnly)); // an earlier file, replaced whole
    const QString link = dir.filePath(QStringLiteral("current.txt"));
    QVERIFY(QFile::link(path, link));

    const mero::TranscriptFault fault = mero::SaveTranscript(transcript, link.toStdString());

    QVERIFY2(!fault.failed(), fault.reason.c_str());
    const QStringList entries{QStringLiteral("TX AT+T MSN?\u240d"), QStringLiteral("RX +T MSN: \"12345\"")};
    QCOMPARE(SavedEntries(FileText(path)), entries);
    QVERIFY(QFileInfo(link).isSymLink()); // the link stays as the user made it
    QCOMPARE(Mode(path), 0600);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);

    // The longest name a folder takes still leaves room for the temporary file.
    const QString longest = dir.filePath(QString(255, QLatin1Char('t')));
    const mero::TranscriptFault longFault = mero::SaveTranscript(transcript, longest.toStdString());
    QVERIFY2(!longFault.failed(), longFault.reason.c_str());
    QCOMPARE(SavedEntries(FileText(longest)), entries);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

// A save that cannot be made says why and leaves what was at its path; no
// piece of the new file stays behind.
void TranscriptTest::failedSaveKeepsWhatWasThere()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Transcript transcript;
    transcript.sent("AT\r");
    // A folder where the file would go: not even the superuser replaces it with a file.
    const QString folder = dir.filePath(QStringLiteral("taken"));
    QVERIFY(QDir().mkdir(folder));
    mero::TranscriptFault fault = mero::SaveTranscript(transcript, folder.toStdString());
    QCOMPARE(fault.text, "The transcript cannot be saved as " + folder.toStdString());
    // The reason names the path the user asked for, not that of a temporary file.
    QCOMPARE(fault.reason, folder.toStdString() + ": Is a directory");
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);

    const QString missing = dir.filePath(QStringLiteral("no/such/folder/session.txt"));
    fault = mero::SaveTranscript(transcript, missing.toStdString());
    QVERIFY(fault.failed());
    QVERIFY2(QString::fromStdString(fault.reason).endsWith(QStringLiteral(": No such file or directory")),
             fault.reason.c_str());
}

// Mode 0600; the header as the file begins; a write to the modem in the file
// as soon as its entry is made, with the lines received before it; received
// lines soon after their pass ends (flush), and at once on sync.
void TranscriptTest::liveFileGrowsByEachEntry()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("live.txt"));
    mero::TranscriptFile file(path.toStdString());
    QVERIFY(!file.fault().failed());
    QCOMPARE(Mode(path), 0600);
    const QStringList header = QString::fromStdString(FileText(path)).split(QLatin1Char('\n'));
    QCOMPARE(header.size(), 2);
    QVERIFY(header[0].startsWith(QStringLiteral("# MERO transcript, begun ")));

    Transcript transcript;
    transcript.setLiveFile(&file);
    transcript.sent("AT\r");
    std::string text = FileText(path);
    QVERIFY2(QString::fromStdString(text).endsWith(QStringLiteral(" TX AT\u240d\n")), text.c_str());
    transcript.received("OK");
    transcript.flush();
    QTRY_VERIFY2(FileText(path).ends_with(" RX OK\n"), FileText(path).c_str());
    transcript.received("RING");
    transcript.sync();
    text = FileText(path);
    QVERIFY2(text.ends_with(" RX RING\n"), text.c_str());
    transcript.received("+T Ring: \"4711\"");
    transcript.sent("ATA\r");
    std::string expected = header[0].toStdString() + "\n";
    for (const mero::TranscriptEntry& entry : transcript.entries())
        expected += mero::TranscriptLine(entry, {}) + "\n";
    QCOMPARE(FileText(path), expected);
}

// Received lines that no pass end has written yet are written when their
// transcript goes or leaves the file, and a file that fails on such a write
// is reported once.
void TranscriptTest::liveFileHeldLinesAreWrittenAtTheEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("live.txt"));
    {
        mero::TranscriptFile file(path.toStdString());
        Transcript first("/dev/ttyS0");
        first.setLiveFile(&file);
        first.received("first's line");
        {
            Transcript second("/dev/ttyS1");
            second.setLiveFile(&file);
            second.received("second's line");
        }
        QStringList lines = QString::fromStdString(FileText(path)).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].endsWith(QStringLiteral(" [/dev/ttyS1] RX second's line")));
        first.received("first's last line");
        first.setLiveFile(nullptr);
    }
    QStringList lines = QString::fromStdString(FileText(path)).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[2].endsWith(QStringLiteral(" [/dev/ttyS0] RX first's line")));
    QVERIFY(lines[3].endsWith(QStringLiteral(" [/dev/ttyS0] RX first's last line")));
    QCOMPARE(lines[4], QString());

    // The lines are made and written on the file's own thread, which tells
    // of the failure before the wait for the write ends.
    std::vector<mero::TranscriptFault> told;
    std::thread::id toldOn;
    {
        mero::TranscriptFile file(dir.filePath(QStringLiteral("limited.txt")).toStdString(),
                                  [&](const mero::TranscriptFault& f) {
                                      told.push_back(f);
                                      toldOn = std::this_thread::get_id();
                                  });
        const FileSizeLimit limit(
            static_cast<rlim_t>(QFileInfo(dir.filePath(QStringLiteral("limited.txt"))).size() + 8));
        Transcript transcript;
        transcript.setLiveFile(&file);
        for (int i = 0; i < 3; ++i)
            transcript.received("a line longer than what the limit leaves");
        transcript.sync();
        QCOMPARE(told.size(), std::size_t(1));
        QVERIFY(toldOn != std::thread::id() && toldOn != std::this_thread::get_id());
        transcript.received("one more");
        transcript.flush();
        transcript.received("and one at the end");
    }
    QCOMPARE(told.size(), std::size_t(1));
    QCOMPARE(told[0].reason, dir.filePath(QStringLiteral("limited.txt")).toStdString() + ": File too large");
}

void TranscriptTest::liveFileAppendsToAnExistingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("live.txt"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("yesterday's session\n");
    }
    mero::TranscriptFile file(path.toStdString());
    Transcript transcript;
    transcript.setLiveFile(&file);
    transcript.received("OK");
    transcript.sync();
    const QStringList lines = QString::fromStdString(FileText(path)).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("yesterday's session"));
    QVERIFY(lines[1].startsWith(QStringLiteral("# MERO transcript")));
    QVERIFY(lines[2].endsWith(QStringLiteral(" RX OK")));
}

void TranscriptTest::liveFileFailureReportedOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder missing") << "missing folder"
                                    << "opened"
                                    << "No such file or directory";
    // The saves' rule: a file its owner made read-only is left alone, by the
    // superuser too, and what is not a regular file is no transcript.
    QTest::newRow("read-only file") << "read-only file"
                                    << "opened"
                                    << "Permission denied";
    QTest::newRow("named pipe without reader") << "named pipe"
                                               << "opened"
                                               << "not a regular file";
    QTest::newRow("device") << "device"
                            << "opened"
                            << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "opened"
                            << "Is a directory";
    QTest::newRow("cannot be written") << "full"
                                       << "written"
                                       << "File too large";
}

// The failure is told once, the file is left as it was, and the entries go
// on into the record.
void TranscriptTest::liveFileFailureReportedOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("live.txt"));
    std::optional<FileSizeLimit> limit;
    if (kind == "missing folder") {
        path = dir.filePath(QStringLiteral("missing/live.txt"));
    } else if (kind == "read-only file") {
        QFile made(path);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write("kept\n");
        made.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
    } else if (kind == "named pipe") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "device") {
        path = QStringLiteral("/dev/full");
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("live.txt")));
    } else if (kind == "full") {
        limit.emplace(8); // the header does not fit
    }
    std::vector<mero::TranscriptFault> told;
    mero::TranscriptFile file(path.toStdString(), [&](const mero::TranscriptFault& f) { told.push_back(f); });
    limit.reset();
    Transcript transcript;
    transcript.setLiveFile(&file);
    for (int i = 0; i < 5; ++i)
        transcript.sent("AT\r");
    QCOMPARE(told.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(told[0].text),
             "The transcript file " + path + " cannot be " + what + "; the session goes on without it");
    QCOMPARE(QString::fromStdString(told[0].reason), path + ": " + reason);
    QCOMPARE(file.fault().text, told[0].text);
    QCOMPARE(transcript.entries().size(), std::size_t(5));
    if (kind == "read-only file") {
        QCOMPARE(FileText(path), std::string("kept\n"));
    }
}

// Links on threads of their own write into one file: every line stays whole.
void TranscriptTest::liveFileSharedByThreads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("devices.txt"));
    mero::TranscriptFile file(path.toStdString());
    constexpr int kDevices = 4;
    constexpr int kEntries = 500;
    {
        // The block's end joins the threads, so all lines are written before the file is read.
        std::vector<std::jthread> threads;
        for (int d = 0; d < kDevices; ++d) {
            // The number is captured by value because the loop goes on changing it. Each thread
            // has a transcript of its own; the file is the one object they share.
            threads.emplace_back([&file, d] {
                Transcript transcript("/dev/ttyUSB" + std::to_string(d));
                transcript.setLiveFile(&file);
                // One letter per device, 200 times over: a piece of another thread's line inside
                // this one breaks the run and is found below.
                const std::string line(200, static_cast<char>('a' + d));
                for (int i = 0; i < kEntries; ++i)
                    transcript.received(line);
            });
        }
    }
    QStringList lines = QString::fromStdString(FileText(path)).split(QLatin1Char('\n'));
    // Taken off first, so that the count below is the header plus 4 times 500 entries, 2001 lines.
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.size(), 1 + kDevices * kEntries);
    QVERIFY(lines.takeFirst().startsWith(QStringLiteral("# MERO transcript")));
    for (int d = 0; d < kDevices; ++d) {
        const QString tail =
            QStringLiteral("[/dev/ttyUSB%1] RX ").arg(d) + QString(200, QLatin1Char('a' + d));
        // The brackets of the label must be escaped, or they would be read as a character class.
        // The closing $ requires the 200 letters to end the line, with nothing of another entry
        // after them.
        QCOMPARE(lines.filter(QRegularExpression(QRegularExpression::escape(tail) + QLatin1Char('$'))).size(),
                 kEntries);
    }
    // The search above leaves the start of a line unchecked; this covers the date, time and label
    // in front.
    for (const QString& line : lines)
        QVERIFY2(kEntryLine.match(line).hasMatch(), qPrintable(line));
}

// A flood whose passes handed their lines over moments before the end: the
// file's thread has not written them yet, and the end writes every one, in
// order, with the flood going on up to the last moment.
void TranscriptTest::liveFileHoldsAFloodAtTheEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("flood.txt"));
    constexpr int kLines = 20000;
    {
        mero::TranscriptFile file(path.toStdString());
        Transcript transcript("/dev/ttyUSB0");
        transcript.setLiveFile(&file);
        for (int i = 0; i < kLines; ++i) {
            transcript.received("+T Report: \"" + std::to_string(100000 + i) + "\"");
            if (i % 150 == 149)
                transcript.flush(); // the end of a reader pass
        }
    }
    QStringList lines = QString::fromStdString(FileText(path)).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.size(), 1 + kLines);
    for (int i = 0; i < kLines; ++i)
        QVERIFY2(lines[i + 1].endsWith(QStringLiteral("[/dev/ttyUSB0] RX +T Report: \"%1\"").arg(100000 + i)),
                 qPrintable(lines[i + 1]));
}

QTEST_GUILESS_MAIN(TranscriptTest)
#include "tst_transcript.moc"
