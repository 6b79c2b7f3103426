// Saving and loading a parameter set on a modem link, against the simulated
// modem on a real pseudo-terminal: the log around both, the four setters a load
// sends and their order, a silent modem, a link that is off line, files that are
// no parameter set, and loads and saves that fail.

#include "CommandBuilders.h"
#include "LinkFixture.h"
#include "ModelDump.h"
#include "ParameterSetFile.h"
#include "ParameterSetTransfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <chrono>

using namespace mero;
using namespace std::chrono_literals;
using mero::sim::Fault;
using mero::test::Dump;

namespace {

// The simulated modem in its extended mode, and a link to it.
struct ModemRig
{
    QTemporaryDir dir;
    sim::SimModem modem;
    PosixSerialPort port;
    RecordingHost host;
    // Declared last because it is constructed from references to port and host: members are built
    // in order of declaration and destroyed in reverse, so both outlive the link.
    ModemLink link{port, host};

    // Starts the modem before its device path is read into the settings. The port itself stays
    // closed, so a test that only saves can use the rig as constructed.
    ModemRig()
    {
        modem.start();
        link.settings().devices[0] = modem.devicePath();
        link.settings().port = COM1;
    }

    // Opens the port and requires rcOk for the mode command. Only then are the modem's record and
    // the link's log cleared; otherwise AT+VORN=2 would be the first entry in receivedLines() and
    // upset every count and comparison after it.
    bool openExtended()
    {
        if (!link.OpenPort() || link.SendCommand("AT+VORN=2", 5000) != rcOk)
            return false;
        modem.clearReceived();
        link.log().clear();
        return true;
    }

    // Builds a path inside the temporary folder without creating anything, so it also serves for
    // files that must not exist.
    std::string path(const char* name) const
    {
        return QFile::encodeName(QDir(dir.path()).filePath(QLatin1String(name))).toStdString();
    }

    // The QFile closes when it goes out of scope, so the bytes are flushed before a load opens the
    // same path.
    void write(const std::string& path, const QByteArray& bytes) const
    {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Gives one entry for each thing the modem recorded, in its order, so comparing the whole list
    // checks number, text and sequence of the commands at once.
    QStringList receivedLines() const
    {
        QStringList lines;
        for (const sim::Received& r : modem.received())
            lines << QString::fromStdString(r.bytes);
        return lines;
    }
};

std::vector<std::string> SomeLogLines()
{
    return {"AT+T SPEAKER?", "+T Speaker: \"Min\"", "OK"};
}

} // namespace

class TestParameterSetTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the _data function first and then runs the function of the same name once for
    // each row it added.
    void loadSendsFourSetters_data();
    void loadSendsFourSetters();
    void loadRefusesWhatIsNoParameterSet_data();
    void loadRefusesWhatIsNoParameterSet();
    void silentModemStillGetsAllFour();
    void offlineLoadFillsModelSendsNothing();
    void failedLoadChangesNothing();
    void saveEmptiesLogAndStoresDefaults();
    void failedSaveLeavesLogEmpty();
};

void TestParameterSetTransfer::loadSendsFourSetters_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("commands");
    // The file has Answer ahead of Speaker and MSN, while the expected commands start with Speaker
    // and MSN: the order sent is fixed and not taken from the file. RedialDelay and DialRules are
    // in the file but get no command of their own.
    QTest::newRow("saved set") << QByteArray(
                                      "AT+T VERBOSE:\"ON\"\r\n"
                                      "AT+T Answer:\"Off\"\r\n"
                                      "AT+T SEND=\"ALL; DialPrefix:0; ModemName:Desk; ModemNumber:1\"\r\n"
                                      "AT+T Speaker:\"Max\"\r\n"
                                      "AT+T MSN:\"4711\"\r\n"
                                      "AT+T Redial:\"3\"\r\n"
                                      "AT+T RedialDelay:\"90\"\r\n"
                                      "AT+T DialRules:\"Pulse,WaitForDialTone\"\r\n")
                               << QStringList{R"(AT+T Speaker="Max")", R"(AT+T MSN="4711")",
                                              R"(AT+T Answer="Off")", R"(AT+T Redial="3")"};
    const QStringList defaults = {R"(AT+T Speaker="Off")", R"(AT+T MSN="*")", R"(AT+T Answer="Off")",
                                  R"(AT+T Redial="0")"};
    // One line of the set's kinds is enough: what the file leaves out becomes
    // empty, and the setters carry their defaults.
    QTest::newRow("one setting among other text")
        << QByteArray("Dear modem,\nplease ring twice.\nAT+T MSN:\"4711\"\n")
        << QStringList{R"(AT+T Speaker="Off")", R"(AT+T MSN="4711")", R"(AT+T Answer="Off")",
                       R"(AT+T Redial="0")"};
    // The only line belongs to a group and has no line ending. It still makes the file a parameter
    // set, and since it names none of the four settings, all four commands carry defaults.
    QTest::newRow("one group alone") << QByteArray("AT+T SEND=\"Fax; Dial:9\"") << defaults;
}

void TestParameterSetTransfer::loadRefusesWhatIsNoParameterSet_data()
{
    QTest::addColumn<QByteArray>("file");
    QByteArray random(64 * 1024, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits, and the top byte is used because the low bits of such a
    // generator repeat after short periods. The first step gives 17 * 1664525 + 1013904223 =
    // 1042201148, whose top byte is 62.
    quint32 seed = 17;
    for (char& byte : random) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("unrelated text") << QByteArray("Dear modem,\nplease ring twice.\n");
    // The length is passed because the data starts with a zero byte; without it QByteArray would
    // stop there and the row would repeat the empty file.
    QTest::newRow("binary") << QByteArray("\x00\xff\x1b\x1a\r\x00", 6);
    QTest::newRow("64 KiB of random bytes") << random;
    QTest::newRow("500,000 empty lines") << QByteArray(500000, '\n');
    // The modem's queries and near misses of the set's lines are none of them.
    QTest::newRow("queries and near misses")
        << QByteArray("AT+T SPEAKER?\r\nAT+T SEND=?\r\n+T Speaker \"Max\"\r\nSEND=\"CALL; Dial:1\"\r\n");
}

void TestParameterSetTransfer::loadRefusesWhatIsNoParameterSet()
{
    QFETCH(QByteArray, file);
    ModemRig rig;
    QVERIFY(rig.openExtended());
    const std::string path = rig.path("not-a-set.vnm");
    rig.write(path, file);
    for (const std::string& line : SomeLogLines())
        rig.link.log().append(line);
    // Values are set in more than one group, so a load that reset or partly filled the model
    // before refusing would show in the comparison with the copy.
    ParameterSet model;
    model.All.ModemName = "kept";
    SetComboBoxItem(model.Misc.Speaker, "Max");
    model.Misc.MSN = "4711";
    const ParameterSet before = model;

    try {
        LoadParameterSet(rig.link, model, path);
        QFAIL("a file without a line of a parameter set was loaded");
    } catch (const NotAParameterSetError& error) {
        QCOMPARE(error.path(), path);
        // A result of 0 from find() means the message begins with the quoted path and these words;
        // more text may follow.
        QVERIFY2(std::string(error.what()).find("\"" + path + "\" is not a parameter set") == 0,
                 error.what());
    }
    // Nothing changed and nothing went to the modem.
    QVERIFY(model == before);
    QCOMPARE(rig.link.log().lines(), SomeLogLines());
    QVERIFY(!rig.modem.waitForReceived(1, 300ms));
}

void TestParameterSetTransfer::loadSendsFourSetters()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, commands);
    ModemRig rig;
    QVERIFY(rig.openExtended());
    const std::string path = rig.path("set.vnm");
    rig.write(path, file);
    for (const std::string& line : SomeLogLines())
        rig.link.log().append(line);

    ParameterSet model;
    // Must not survive the load: the expected set starts out fresh, so a leftover "before" would
    // make the two dumps differ.
    model.All.ModemName = "before";
    LoadParameterSet(rig.link, model, path);

    QCOMPARE(rig.receivedLines(), commands);
    QVERIFY(rig.link.log().lines().empty());
    QVERIFY(rig.host.errors.empty());

    // The model holds what the file said, with the setters' defaults stored.
    ParameterSet expected;
    // The builders are called for what they store in the set, and the commands they return are
    // dropped.
    ParseParameterSet(SplitParameterSetLines(file.toStdString()), expected);
    BuildSpeakerCommand(expected);
    BuildMsnCommand(expected);
    BuildRedialCommand(expected);
    QCOMPARE(Dump(model), Dump(expected));
    // The modem took them.
    QCOMPARE(QString::fromStdString(rig.modem.setting("Speaker")), commands[0].section('"', 1, 1));
    // section('"', 1, 1) takes the text between the first two quotes, so AT+T MSN="4711" yields
    // 4711.
    QCOMPARE(QString::fromStdString(rig.modem.setting("MSN")), commands[1].section('"', 1, 1));
}

void TestParameterSetTransfer::silentModemStillGetsAllFour()
{
    ModemRig rig;
    QVERIFY(rig.openExtended());
    // Set only after openExtended(), which needs the modem's answer to succeed.
    rig.modem.setFault(Fault::Silent);
    const std::string path = rig.path("set.vnm");
    rig.write(path, "AT+T Speaker:\"Min\"\r\n");

    ParameterSet model;
    const auto start = std::chrono::steady_clock::now();
    LoadParameterSet(rig.link, model, path);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // Each setter waits out its whole timeout; none brings a message.
    QVERIFY(rig.modem.waitForReceived(4, 2000ms));
    QCOMPARE(rig.receivedLines(), (QStringList{R"(AT+T Speaker="Min")", R"(AT+T MSN="*")",
                                               R"(AT+T Answer="Off")", R"(AT+T Redial="0")"}));
    // A load that gave up after the first unanswered setter, or sent all four without waiting
    // between them, would finish sooner than four timeouts.
    QVERIFY(elapsed >= 4 * std::chrono::milliseconds(kParameterSetCommandTimeoutMs));
    QVERIFY(rig.host.errors.empty());
    QVERIFY(rig.link.log().lines().empty());
    QCOMPARE(model.Misc.Speaker.text(), std::string("Min"));
}

void TestParameterSetTransfer::offlineLoadFillsModelSendsNothing()
{
    ModemRig rig;
    QVERIFY(rig.openExtended());
    // The port is open and the modem has just answered, so the link state alone accounts for
    // nothing being sent.
    rig.link.setLinkState(lsOffline);
    const std::string path = rig.path("set.vnm");
    rig.write(path, "AT+T VERBOSE:\"ON\"\r\nAT+T Speaker:\"Max\"\r\nAT+T SEND=\"Fax; Dial:9\"\r\n");
    rig.link.log().append("earlier");

    ParameterSet model;
    LoadParameterSet(rig.link, model, path);

    QVERIFY(model.Misc.Verbose);
    QCOMPARE(model.Misc.Speaker.text(), std::string("Max"));
    QCOMPARE(model.Fax.Dial, std::string("9"));
    QVERIFY(rig.link.log().lines().empty());
    QVERIFY(!rig.modem.waitForReceived(1, 300ms));
    QVERIFY(rig.host.errors.empty());
}

void TestParameterSetTransfer::failedLoadChangesNothing()
{
    ModemRig rig;
    QVERIFY(rig.openExtended());
    for (const std::string& line : SomeLogLines())
        rig.link.log().append(line);
    ParameterSet model;
    model.Pop3.Password = "kept";
    SetComboBoxItem(model.Misc.Speaker, "Middle");
    const ParameterSet before = model;
    // No file is written at this path, so the load fails on reading.
    const std::string path = rig.path("gone.vnm");

    QVERIFY_THROWS_EXCEPTION(ParameterSetFileError, LoadParameterSet(rig.link, model, path));
    QVERIFY(model == before);
    QCOMPARE(rig.link.log().lines(), SomeLogLines());
    QVERIFY(!rig.modem.waitForReceived(1, 300ms));
}

void TestParameterSetTransfer::saveEmptiesLogAndStoresDefaults()
{
    ModemRig rig;
    for (const std::string& line : SomeLogLines())
        rig.link.log().append(line);
    ParameterSet model;
    model.All.ModemName = "Desk";
    ParameterSet built = model;
    // Building the lines also stores defaults in built, which therefore supplies both the expected
    // bytes here and the expected model below.
    const std::string expected = FormatParameterSet(BuildParameterSetLines(built));
    const std::string path = rig.path("set.vnm");

    SaveParameterSet(rig.link, model, path);

    QCOMPARE(ReadParameterSetFile(path), expected);
    QVERIFY(rig.link.log().lines().empty());
    QVERIFY(model == built);
    // Names one default outright, since comparing with built would also pass if neither set had
    // received it.
    QCOMPARE(model.Misc.RedialDelay.text(), std::string("60"));
}

void TestParameterSetTransfer::failedSaveLeavesLogEmpty()
{
    ModemRig rig;
    for (const std::string& line : SomeLogLines())
        rig.link.log().append(line);
    ParameterSet model;
    // The missing parent folder makes the write fail. By then the log has been emptied and the
    // defaults stored, and neither is undone, unlike a failed load, which leaves both untouched.
    const std::string path = rig.path("no-such-folder/set.vnm");

    QVERIFY_THROWS_EXCEPTION(ParameterSetFileError, SaveParameterSet(rig.link, model, path));
    QVERIFY(rig.link.log().lines().empty());
    QCOMPARE(model.Misc.Speaker.text(), std::string("Off"));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestParameterSetTransfer)
#include "tst_paramset_transfer.moc"
