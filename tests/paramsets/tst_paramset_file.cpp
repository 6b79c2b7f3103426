// The parameter-set file on disk: the 14 lines of a save, what a saved file
// gives back when it is loaded, how bytes become lines, the Verbose setter of
// line 1, the owner-only atomic save (modes, symbolic links, failures that must
// keep the earlier file) and the refusals of a load.

#include "AsNobody.h"
#include "FileSizeLimit.h"
#include "ModelDump.h"
#include "ParameterSetFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mero;
using mero::test::Dump;

namespace {

// Drives saving and loading of parameter sets against real files in temporary folders. In the
// round trip a model becomes lines, then bytes, then a file, and comes back through reading,
// splitting and parsing into a second model that starts out different. WriteRaw, ReadRaw and
// ModeOf reach the disk without the functions under test, so a fault in a save cannot hide behind
// a matching fault in a load. Failing saves go through SaveHere or SaveAsNobody, which turn the
// exception into a SaveOutcome that can be compared. Each test that touches the disk makes its own
// folder, so none relies on files left by another.
std::string Path(const QTemporaryDir& dir, const char* name)
{
    // The name is encoded as the file system wants it, since the same string goes to the POSIX
    // calls and is compared with the path an error reports.
    return QFile::encodeName(QDir(dir.path()).filePath(QLatin1String(name))).toStdString();
}

// A failed check in here returns from this helper, not from the test that called it; the test is
// marked as failed but runs on.
void WriteRaw(const std::string& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // The mode is set by chmod because the umask would take bits from a mode given at creation;
    // the 0666 of the owner-only test would usually arrive as 0644.
    QCOMPARE(::chmod(path.c_str(), mode), 0);
}

// Gives a marker text when the file cannot be opened, so that a missing file never compares equal
// to an empty one.
QByteArray ReadRaw(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Permission bits with setuid, setgid and sticky, but without the file type. stat follows symbolic
// links, so for a link this is the mode of its target. A failure gives 0, which matches none of
// the modes expected here.
mode_t ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Hidden and system entries are listed too, so a temporary file with a leading dot, or a dangling
// link, would show up in the comparison.
QStringList Entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

// A model in which every field differs from a fresh one, with blanks and 8-bit
// bytes in the texts.
ParameterSet EveryFieldSet()
{
    ParameterSet m;
    // The blank after \xFC also ends the escape: a hex escape takes in all hex digits that follow,
    // so "\xFC2" would be read as one number too large for a char.
    m.All = {"0", "Office \xE4\xF6\xFC 2", "+49 30 1234"};
    m.Sms.ServiceCentreNumber = "01722270333";
    m.Sms.To = "0171555";
    m.Sms.Type = "PSTN";
    m.Express = {"9", "4711", "Desk \xA7"};
    // The trailing blank is deliberate: it has to survive the save and the load, so neither may
    // trim values.
    m.Fax.Dial = "0 ";
    m.EMail = {"0", "to@example.org", "from@example.org", "eu", "e-secret \xDF", "smtp.example.org", true};
    m.Pop3 = {"1", "pu", "p-secret", "user", "u-secret", "pop.example.org", true};
    TransModeGroup& t = m.TransMode;
    t.Enabled = true;
    SetComboBoxItem(t.Com, "C2");
    SetComboBoxItem(t.Baudrate, "19200");
    SetComboBoxItem(t.DataBits, "7");
    SetComboBoxItem(t.Parity, "even");
    SetComboBoxItem(t.StopBits, "2");
    SetComboBoxItem(t.Handshake, "XONXOFF");
    t.Keep = "30";
    t.Password = "t-secret";
    m.Misc.Verbose = true;
    SetComboBoxItem(m.Misc.Speaker, "Middle");
    m.Misc.MSN = "4711";
    m.Misc.Answer = false;
    SetComboBoxItem(m.Misc.Redial, "3");
    SetComboBoxItem(m.Misc.RedialDelay, "120");
    m.Misc.DialPulse = true;
    m.Misc.WaitForDialTone = true;
    return m;
}

// A model that shares no value with EveryFieldSet(): a load must overwrite all of it.
ParameterSet Unrelated()
{
    ParameterSet m;
    m.All.ModemName = "stale";
    m.Sms.Type = "stale";
    m.EMail.PPPPassword = "stale";
    SetComboBoxItem(m.TransMode.Com, "C15");
    m.Misc.Verbose = true;
    SetComboBoxItem(m.Misc.Speaker, "Max");
    return m;
}

// A Format value shorter than three characters ("N", "N2", "7E") reads as 8N1.
void ReadsAs8N1(ParameterSet& m)
{
    SetComboBoxItem(m.TransMode.DataBits, "8");
    m.TransMode.Parity.selectPosition(0);
    SetComboBoxItem(m.TransMode.StopBits, "1");
}

// One row of the round-trip table. A row without comesBack expects the load to return the model
// unchanged; the others describe what the file format cannot carry.
struct RoundTrip
{
    const char* name;
    // A function rather than a finished model, so each run builds a fresh one that the save may
    // then modify.
    std::function<ParameterSet()> saved;
    // What the load gives back, from the model as it stood after the save.
    std::function<void(ParameterSet&)> comesBack = [](ParameterSet&) {};
};

// Both the _data slot and the test read this one table. The static keeps it alive between them, so
// a row can be passed as a plain index instead of a column holding functions.
const std::vector<RoundTrip>& RoundTrips()
{
    static const std::vector<RoundTrip> rows = {
        {"every field set", EveryFieldSet},
        {"Verbose and flags off",
         [] {
             ParameterSet m = EveryFieldSet();
             m.Misc.Verbose = false;
             m.EMail.PbS = m.Pop3.NoDeleteMsg = m.TransMode.Enabled = false;
             m.Misc.DialPulse = m.Misc.WaitForDialTone = false;
             m.Misc.Answer = true;
             return m;
         }},
        {"fresh model", [] { return ParameterSet(); }, ReadsAs8N1},
        {"empty SMS Type",
         [] {
             // An empty Type is left out of the SMS line altogether, as the fresh model's lines
             // show, and a line without Type loads as "auto".
             ParameterSet m = EveryFieldSet();
             m.Sms.Type.clear();
             return m;
         },
         [](ParameterSet& m) { m.Sms.Type = "auto"; }},
        {"SMS Type typed in another case",
         [] {
             ParameterSet m = EveryFieldSet();
             m.Sms.Type = "Auto";
             return m;
         }},
        {"Redial on its blank item",
         [] {
             ParameterSet m = EveryFieldSet();
             SetComboBoxItem(m.Misc.Redial, " ");
             return m;
         }},
        {"DataBits none, StopBits 2",
         [] {
             // Format joins data bits, parity and stop bits without separators. With no data bits
             // this gives "E2", two characters, which is too short to be taken apart, so even the
             // saved parity and stop bits are lost.
             ParameterSet m = EveryFieldSet();
             m.TransMode.DataBits.clear();
             return m;
         },
         ReadsAs8N1},
        {"StopBits none",
         [] {
             // The missing stop bits leave data bits and parity, again two characters, so the 7
             // and the odd parity come back as 8 and none.
             ParameterSet m = EveryFieldSet();
             m.TransMode.StopBits.clear();
             SetComboBoxItem(m.TransMode.Parity, "odd");
             return m;
         },
         ReadsAs8N1},
        {"DataBits none, StopBits 1,5",
         [] {
             ParameterSet m = EveryFieldSet();
             m.TransMode.DataBits.clear();
             SetComboBoxItem(m.TransMode.StopBits, "1,5");
             return m;
         },
         [](ParameterSet& m) {
             // "E1,5": "E" is read as data bits, "1" as parity, ",5" as stop bits.
             m.TransMode.Parity.selectPosition(0);
             // DataBits needs no line here: it is already cleared in the saved model and stays so
             // after the load. With four characters the value is long enough to be read by
             // position, so the 8N1 fallback does not apply.
             m.TransMode.StopBits.clear();
         }},
    };
    return rows;
}

// How a save ended: with an error (its path, reason and message), or not.
struct SaveOutcome
{
    // Look at trouble before this flag: when the save was not tried at all, failed is false as
    // well, just as after a successful save.
    bool failed = false;
    std::string path;
    std::string reason;
    std::string message;
    std::string trouble; // what kept the save from being tried at all
};

// Runs the save in this process. Only ParameterSetFileError becomes an outcome; an exception of
// another type passes through and fails the test. The texts are copied into strings because the
// exception ends with the handler.
SaveOutcome SaveHere(const std::string& path, const std::string& bytes)
{
    SaveOutcome outcome;
    try {
        WriteParameterSetFile(path, bytes);
    } catch (const ParameterSetFileError& error) {
        outcome = {true, error.path(), error.reason(), error.what(), {}};
    }
    return outcome;
}

// A save by the unprivileged user, in a child process (AsNobody.h).
SaveOutcome SaveAsNobody(const std::string& path, const std::string& bytes)
{
    // The child's memory is not shared with the test, so its outcome travels back as one string:
    // "F" or "S", path, reason and message, divided by NUL bytes, which a path cannot contain.
    const NobodyRun run = RunAsNobody(path, [&path, &bytes] {
        const SaveOutcome outcome = SaveHere(path, bytes);
        // The separators are chars on purpose: appending the literal "\0" would add nothing, as it
        // counts as an empty C string.
        return std::string(outcome.failed ? "F" : "S") + '\0' + outcome.path + '\0' + outcome.reason + '\0' +
               outcome.message;
    });
    if (!run.trouble.empty())
        return {false, {}, {}, {}, run.trouble};
    std::vector<std::string> parts;
    // Splits at each NUL and keeps empty pieces. A success arrives as "S" and three NULs and gives
    // four parts, the last three empty; an empty report still gives one part, so parts[0] below
    // exists in any case.
    for (std::size_t at = 0;;) {
        const std::size_t end = run.report.find('\0', at);
        parts.push_back(run.report.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if ((parts[0] != "F" && parts[0] != "S") || parts.size() != 4)
        return {false, {}, {}, {}, "the child reported nothing"};
    return {parts[0] == "F", parts[1], parts[2], parts[3], {}};
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name without the suffix, which then runs
// once per row. Rename both together, or the test loses its rows.
class TestParameterSetFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshModelWritesFourteenLines();
    void savedFileLoadsBack_data();
    void savedFileLoadsBack();
    void bytesSplitIntoLines_data();
    void bytesSplitIntoLines();
    void verboseFromSetterForm_data();
    void verboseFromSetterForm();
    void anyBytesLoad_data();
    void anyBytesLoad();
    void lineKinds_data();
    void lineKinds();

    void saveIsOwnerOnlyAndLeavesNoTemporaryFile();
    void saveThroughSymbolicLinkKeepsTheLink();
    void failedSaveKeepsEarlierFile_data();
    void failedSaveKeepsEarlierFile();
    void loadRefuses_data();
    void loadRefuses();
};

// Pins the exact text and order of the lines, blanks included: the TransMode group has none after
// its semicolons, the other groups do. A change to the format shows here first.
void TestParameterSetFile::freshModelWritesFourteenLines()
{
    ParameterSet model;
    const std::vector<std::string> lines = BuildParameterSetLines(model);
    const std::vector<std::string> expected = {
        R"(AT+T VERBOSE:"OFF")",
        R"(AT+T Answer:"On")",
        R"(AT+T SEND="ALL; DialPrefix:; ModemName:; ModemNumber:")",
        R"(AT+T SEND="SMS; ServiceCentreNumber:; To:")",
        R"(AT+T SEND="Express; Dial:; To:; From:")",
        R"(AT+T SEND="Fax; Dial:")",
        R"(AT+T SEND="EMail; Dial:; To:; From:; PPPUser:; PPPPassword:; SMTPMailserver:; Flags:none")",
        R"(AT+T SEND="POP3; Dial:; PPPUser:; PPPPassword:; Username:; Password:; POP3Mailserver:; Flags:.")",
        R"(AT+T SEND="TransMode;Enabled:Off;Com:;Baudrate:;Format:N;Handshake:;Keep:;Password:")",
        R"(AT+T Speaker:"Off")",
        R"(AT+T MSN:"*")",
        R"(AT+T Redial:"0")",
        R"(AT+T RedialDelay:"60")",
        R"(AT+T DialRules:"Tone,NoWaitForDialTone")",
    };
    QCOMPARE(lines, expected);
    QCOMPARE(lines.size(), std::size_t(14));

    // The last line gets its CR LF too, so the file ends with a line end.
    std::string bytes;
    for (const std::string& line : expected)
        bytes += line + "\r\n";
    QCOMPARE(FormatParameterSet(lines), bytes);

    // The builders stored their defaults, so the window shows what was written.
    QCOMPARE(model.Misc.Speaker.text(), std::string("Off"));
    QCOMPARE(model.Misc.Redial.text(), std::string("0"));
    QCOMPARE(model.Misc.RedialDelay.text(), std::string("60"));
    QCOMPARE(model.Misc.MSN, std::string("*"));
}

void TestParameterSetFile::savedFileLoadsBack_data()
{
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < RoundTrips().size(); ++i)
        QTest::newRow(RoundTrips()[i].name) << static_cast<int>(i);
}

void TestParameterSetFile::savedFileLoadsBack()
{
    QFETCH(int, row);
    const RoundTrip& trip = RoundTrips()[static_cast<std::size_t>(row)];
    QTemporaryDir dir;
    const std::string path = Path(dir, "set.vnm");

    ParameterSet saved = trip.saved();
    // The lines are built from saved itself, not from a copy, because building them may store
    // defaults in the model.
    WriteParameterSetFile(path, FormatParameterSet(BuildParameterSetLines(saved)));

    ParameterSet loaded = Unrelated();
    ParseParameterSet(SplitParameterSetLines(ReadParameterSetFile(path)), loaded);

    // Copied after the save, so defaults stored while building the lines count as expected. A copy
    // taken earlier would, for a fresh model, still lack the "0" of Redial that the file holds.
    ParameterSet expected = saved;
    trip.comesBack(expected);
    // The dumps are compared first because a mismatch then prints both texts, while the check of
    // the models themselves can only say that they differ.
    QCOMPARE(Dump(loaded), Dump(expected));
    QVERIFY(loaded == expected);
}

void TestParameterSetFile::bytesSplitIntoLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << QByteArrayList{"a", "b"};
    QTest::newRow("LF alone") << QByteArray("a\nb\n") << QByteArrayList{"a", "b"};
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
    // CR LF counts as one end. The three ends here are CR LF, CR LF and LF, which leaves two empty
    // lines between "a" and "b".
    QTest::newRow("blank lines kept") << QByteArray("a\r\n\r\n\nb") << QByteArrayList{"a", "", "", "b"};
    QTest::newRow("no line end") << QByteArray("only") << QByteArrayList{"only"};
    // CR LF and the CR after it close one empty line each; a final line end does not open a third.
    QTest::newRow("line ends only") << QByteArray("\r\n\r") << QByteArrayList{"", ""};
    // The lengths are given because a QByteArray made from a plain literal stops at the first NUL.
    // The last NUL follows the line end and so forms an unfinished line of its own.
    QTest::newRow("NUL bytes kept") << QByteArray("a\0b\r\n\0", 6)
                                    << QByteArrayList{QByteArray("a\0b", 3), QByteArray("\0", 1)};
}

void TestParameterSetFile::bytesSplitIntoLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, lines);
    QCOMPARE(SplitParameterSetLines(bytes.toStdString()), mero::test::Lines(lines));
}

void TestParameterSetFile::verboseFromSetterForm_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("verbose");
    QTest::newRow("setter ON") << QByteArrayList{R"(AT+T VERBOSE:"ON")"} << true;
    QTest::newRow("setter OFF") << QByteArrayList{R"(AT+T VERBOSE:"OFF")"} << false;
    // The value is matched with its case: "on" in the setter form does not switch Verbose on,
    // whereas the answer form is written "On".
    QTest::newRow("setter in other case") << QByteArrayList{R"(AT+T VERBOSE:"on")"} << false;
    QTest::newRow("answer form On") << QByteArrayList{R"(+T Verbose: "On")"} << true;
    QTest::newRow("setter OFF over answer On")
        << QByteArrayList{R"(AT+T VERBOSE:"OFF")", R"(+T Verbose: "On")"} << false;
    // An empty setter counts as absent, so the answer form decides. The row before shows that a
    // setter with a value overrules the answer.
    QTest::newRow("empty setter leaves answer On")
        << QByteArrayList{R"(AT+T VERBOSE:"")", R"(+T Verbose: "On")"} << true;
    QTest::newRow("first setter wins")
        << QByteArrayList{R"(AT+T VERBOSE:"ON")", R"(AT+T VERBOSE:"OFF")"} << true;
    QTest::newRow("neither") << QByteArrayList{"OK"} << false;
}

void TestParameterSetFile::verboseFromSetterForm()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, verbose);
    ParameterSet model = Unrelated();
    // Starting from the opposite value makes a parse that leaves Verbose untouched fail, also in
    // the row where neither form is present and false is expected.
    model.Misc.Verbose = !verbose;
    ParseParameterSet(mero::test::Lines(lines), model);
    QCOMPARE(model.Misc.Verbose, verbose);
}

void TestParameterSetFile::anyBytesLoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("msn"); // what MSN reads afterwards
    QByteArray binary;
    // 131 is odd, so each run of 256 steps yields every byte value once, and 4096 steps yield each
    // one 16 times. NUL, CR and LF are among them; the third byte, 2 * 131 + 7 = 269, becomes 13,
    // a CR.
    for (int i = 0; i < 4096; ++i)
        binary.append(static_cast<char>((i * 131 + 7) & 0xFF));
    QTest::newRow("binary") << binary << QByteArray();
    // The NUL is joined on as a char, because inside one literal "\07" would be read as a single
    // octal escape.
    QTest::newRow("NUL inside a value")
        << QByteArray("AT+T MSN:\"4") + '\0' + "7\"" << QByteArray("4") + '\0' + "7";
    // The setting is 11 bytes long, so the line ends 5 bytes below the bound. It also shows that
    // the parser finds a setting behind other text, while IsParameterSetLine below wants it at the
    // start.
    const QByteArray longLine = QByteArray(kMaxParameterSetBytes - 16, 'x') + "+T MSN:\"12\"";
    QTest::newRow("one line near the bound") << longLine << QByteArray("12");
    // The bound itself is still accepted, here as nothing but line ends; one byte more is refused
    // in loadRefuses.
    QTest::newRow("exactly the bound") << QByteArray(kMaxParameterSetBytes, '\n') << QByteArray();
}

void TestParameterSetFile::anyBytesLoad()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, msn);
    QTemporaryDir dir;
    const std::string path = Path(dir, "odd.vnm");
    WriteRaw(path, bytes);

    const std::string read = ReadParameterSetFile(path);
    QCOMPARE(read, bytes.toStdString());
    // The model starts with MSN "4711", so the rows that expect an empty MSN show that the load
    // clears a setting the file does not hold.
    ParameterSet model = EveryFieldSet();
    ParseParameterSet(SplitParameterSetLines(read), model);
    QCOMPARE(model.Misc.MSN, msn.toStdString());
}

void TestParameterSetFile::lineKinds_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ofTheSet");
    // Every line a saved set holds is of its kinds.
    ParameterSet model;
    const std::vector<std::string> lines = BuildParameterSetLines(model);
    for (std::size_t i = 0; i < lines.size(); ++i)
        QTest::addRow("saved line %d", int(i + 1)) << QByteArray::fromStdString(lines[i]) << true;
    // The modem's answers have the same forms; the parser reads them as well.
    QTest::newRow("Verbose answer") << QByteArray("+T Verbose: \"On\"") << true;
    QTest::newRow("RedialDelay answer") << QByteArray("+T RedialDelay: \"90\"") << true;
    QTest::newRow("after leading blanks") << QByteArray(" \t AT+T Speaker:\"Max\"") << true;
    QTest::newRow("answer after leading blanks") << QByteArray("  +T MSN: \"12\"") << true;
    // Only the start of a line counts: a transcript's entry holds the same
    // text behind its time and direction.
    QTest::newRow("group after other text") << QByteArray("OK AT+T SEND=\"TransMode;Enabled:On\"") << false;
    QTest::newRow("answer in a transcript entry")
        << QByteArray("2026-12-21 04:20:01.105 [/dev/ttyUSB0] RX +T MSN: \"12345\"") << false;
    QTest::newRow("setter in a transcript entry")
        << QByteArray("2026-12-21 04:20:01.002 TX AT+T Speaker=\"Max\"") << false;
    QTest::newRow("behind the prompt marker") << QByteArray(">AT+T MSN:\"12\"") << false;
    QTest::newRow("setter with its equals sign") << QByteArray("AT+T Speaker=\"Max\"") << false;
    QTest::newRow("group without AT") << QByteArray("SEND=\"ALL; DialPrefix:0\"") << false;
    QTest::newRow("setting without its colon") << QByteArray("+T Speaker \"Max\"") << false;
    QTest::newRow("a name the set does not hold") << QByteArray("+T Time: \"2001/11/02\"") << false;
    // The colon must follow the name directly, so a known name that is only the beginning of a
    // longer one does not count.
    QTest::newRow("a longer name") << QByteArray("+T Speakers: \"Max\"") << false;
    QTest::newRow("a query") << QByteArray("AT+T SPEAKER?") << false;
    QTest::newRow("the group query") << QByteArray("AT+T SEND=?") << false;
    // "CALL;" contains "ALL;", so the group word has to be matched from the quote on, not searched
    // for in the line.
    QTest::newRow("not a group word") << QByteArray("AT+T SEND=\"CALL; Dial:1\"") << false;
    QTest::newRow("group word without SEND") << QByteArray("ALL; DialPrefix:0; ModemName:Desk") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestParameterSetFile::lineKinds()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ofTheSet);
    QCOMPARE(IsParameterSetLine(line.toStdString()), ofTheSet);
}

void TestParameterSetFile::saveIsOwnerOnlyAndLeavesNoTemporaryFile()
{
    QTemporaryDir dir;
    const std::string path = Path(dir, "set.vnm");
    WriteRaw(path, "an older set, readable by all\r\n", 0666);
    // With a umask of 0 nothing but the save itself can narrow the mode to 0600. The umask belongs
    // to the whole process, so the old value is put back before the comparisons, which return from
    // the slot when they fail. The variable hides the function of the same name, hence the :: in
    // the calls.
    const mode_t umask = ::umask(0);
    WriteParameterSetFile(path, "new\r\n");
    ::umask(umask);

    QCOMPARE(ReadRaw(path), QByteArray("new\r\n"));
    QCOMPARE(ModeOf(path), mode_t(0600));
    QCOMPARE(Entries(dir), QStringList{"set.vnm"});

    // A new file, under a umask that would take the owner's write access.
    const std::string fresh = Path(dir, "fresh.vnm");
    // A file created with 0600 under this umask ends up as 0600 & ~0277 = 0400, so the expected
    // mode is reached only if the save sets it explicitly.
    const mode_t strict = ::umask(0277);
    WriteParameterSetFile(fresh, "x\r\n");
    ::umask(strict);
    QCOMPARE(ModeOf(fresh), mode_t(0600));
}

void TestParameterSetFile::saveThroughSymbolicLinkKeepsTheLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sets"));
    const std::string target = Path(dir, "sets/office.vnm");
    const std::string link = Path(dir, "current.vnm");
    WriteRaw(target, "old\r\n");
    // The link's text is relative and counts from the folder that holds the link, not from the
    // working directory; the save has to resolve it that way.
    QCOMPARE(::symlink("sets/office.vnm", link.c_str()), 0);

    WriteParameterSetFile(link, "new\r\n");
    struct stat st
    {
    };
    // lstat looks at the link itself. A save that renamed its new file onto the link's own path
    // would leave a regular file here and the old text in the target.
    QCOMPARE(::lstat(link.c_str(), &st), 0);
    QVERIFY(S_ISLNK(st.st_mode));
    QCOMPARE(ReadRaw(target), QByteArray("new\r\n"));
    QCOMPARE(ModeOf(target), mode_t(0600));
    // The target's folder is the one to search for leftovers, as the new file has to be put in
    // place there.
    QCOMPARE(QDir(dir.path() + "/sets").entryList(QDir::Files | QDir::Hidden), QStringList{"office.vnm"});

    // A link whose file is missing gets its file.
    const std::string dangling = Path(dir, "next.vnm");
    QCOMPARE(::symlink("sets/next.vnm", dangling.c_str()), 0);
    WriteParameterSetFile(dangling, "first\r\n");
    QCOMPARE(ReadRaw(Path(dir, "sets/next.vnm")), QByteArray("first\r\n"));

    // A loop of links is an error, not a hang.
    const std::string loop = Path(dir, "loop.vnm");
    QCOMPARE(::symlink("loop.vnm", loop.c_str()), 0);
    QVERIFY_THROWS_EXCEPTION(ParameterSetFileError, WriteParameterSetFile(loop, "x"));
}

// The reasons are the C library's English error texts, so the rows depend on messages that are not
// translated.
void TestParameterSetFile::failedSaveKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason");
    const QString denied = QStringLiteral("Permission denied");
    QTest::newRow("file size limit") << QStringLiteral("limit") << QStringLiteral("File too large");
    QTest::newRow("folder gone") << QStringLiteral("gone") << QStringLiteral("No such file or directory");
    QTest::newRow("folder not writable") << QStringLiteral("readonly folder") << denied;
    // Replacing a file by a rename needs write access to the folder, not to the file, so a rename
    // alone would succeed here. The refusal has to come from a look at the file itself.
    QTest::newRow("file made read-only") << QStringLiteral("readonly file") << denied;
}

void TestParameterSetFile::failedSaveKeepsEarlierFile()
{
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    // A folder or file made read-only holds the superuser off only in a child
    // that has become the unprivileged user, who then owns the folders and
    // the file, as their owner made them read-only.
    const bool asNobody = cause.startsWith("readonly") && ::geteuid() == 0;

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sets"));
    const QByteArray top = QFile::encodeName(dir.path());
    const QByteArray folder = QFile::encodeName(dir.path() + "/sets");
    const std::string path = Path(dir, "sets/set.vnm");
    const QByteArray earlier = "AT+T MSN:\"earlier\"\r\n";
    WriteRaw(path, earlier);
    if (asNobody) {
        // The temporary folder is open to its creator alone, so the unprivileged user must own it
        // as well to get through to "sets".
        for (const char* owned : {top.constData(), folder.constData(), path.c_str()})
            QCOMPARE(::chown(owned, kNobody, kNobody), 0);
    }
    ParameterSet model = EveryFieldSet();
    const std::string bytes = FormatParameterSet(BuildParameterSetLines(model));

    std::optional<FileSizeLimit> limit;
    // Half the size lets the write begin and then break off, which is the case where an earlier
    // file overwritten in place would already be damaged.
    if (cause == "limit")
        limit.emplace(static_cast<rlim_t>(bytes.size() / 2));
    else if (cause == "gone")
        QVERIFY(QDir(dir.path() + "/sets").removeRecursively());
    else if (cause == "readonly folder")
        QCOMPARE(::chmod(folder.constData(), 0500), 0);
    else
        QCOMPARE(::chmod(path.c_str(), 0444), 0);

    const SaveOutcome outcome = asNobody ? SaveAsNobody(path, bytes) : SaveHere(path, bytes);
    // The limit ends before the checks, so their own output is not written under it. In the other
    // rows there is nothing to reset.
    limit.reset();
    QVERIFY2(outcome.trouble.empty(), outcome.trouble.c_str());
    QVERIFY2(outcome.failed, "the save did not fail");
    // The error must name the path the caller gave, not that of a temporary file.
    QCOMPARE(outcome.path, path);
    QCOMPARE(QString::fromStdString(outcome.reason), reason);
    QVERIFY2(outcome.message.find(path) != std::string::npos, outcome.message.c_str());
    QVERIFY2(outcome.message.find(reason.toStdString()) != std::string::npos, outcome.message.c_str());

    ::chmod(folder.constData(), 0700);
    // In the "gone" row the folder was removed by the test, so no earlier file is left to compare.
    if (cause != "gone") {
        QCOMPARE(ReadRaw(path), earlier);
        QCOMPARE(QDir(dir.path() + "/sets").entryList(QDir::Files | QDir::Hidden), QStringList{"set.vnm"});
    }
}

void TestParameterSetFile::loadRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here,
    // so a load that simply opened the path would hang instead of failing.
    QTest::newRow("named pipe") << "fifo"
                                << "not a regular file";
    QTest::newRow("one byte over the bound")
        << "over" << QStringLiteral("the file holds %1 bytes").arg(kMaxParameterSetBytes + 1);
    // Sparse: reading it would take gigabytes, so the refusal must come first.
    QTest::newRow("huge") << "huge"
                          << "the file holds 8589934592 bytes";
}

void TestParameterSetFile::loadRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const std::string path = Path(dir, "set.vnm");
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("set.vnm"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "over") {
        WriteRaw(path, QByteArray(kMaxParameterSetBytes + 1, 'x'));
    } else if (kind == "huge") {
        // truncate does not create a file, so an empty one is made first and then stretched to 8 *
        // 1073741824 = 8589934592 bytes. The LL keeps the shift from overflowing an int.
        WriteRaw(path, {});
        QCOMPARE(::truncate(path.c_str(), 8LL << 30), 0);
    }

    try {
        ReadParameterSetFile(path);
        // Reached only when no exception came; QFAIL records the failure and returns.
        QFAIL("the load did not refuse");
    } catch (const ParameterSetFileError& error) {
        const std::string message = error.what();
        QVERIFY2(message.find(path) != std::string::npos, message.c_str());
        // Only the start is compared, so the reason may go on after the expected text, for
        // instance behind the number of bytes.
        QVERIFY2(QString::fromStdString(error.reason()).startsWith(reason), error.reason().c_str());
    }
}

// Supplies a main with a core application only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestParameterSetFile)
#include "tst_paramset_file.moc"
