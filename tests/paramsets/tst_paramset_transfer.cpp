// Saving and loading a parameter set on a modem link, against the simulated
// modem on a real pseudo-terminal: the log around both, the four setters a load
// sends and their order, a silent modem, a link that is off line, files that are
// no parameter set, and loads and saves that fail.

#include "LinkFixture.h"
#include "ModelDump.h"
#include "ParameterSetFile.h"
#include "ParameterSetTransfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <algorithm>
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
    ModemLink link{port, host};

    ModemRig()
    {
        modem.start();
        link.settings().devices[0] = modem.devicePath();
        link.settings().port = COM1;
    }

    bool openExtended()
    {
        if (!link.OpenPort() || link.SendCommand("AT+VORN=2", 5000) != rcOk)
            return false;
        modem.clearReceived();
        link.log().clear();
        return true;
    }

    std::string path(const char* name) const
    {
        return QFile::encodeName(QDir(dir.path()).filePath(QLatin1String(name))).toStdString();
    }

    void write(const std::string& path, const QByteArray& bytes) const
    {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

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

// What a load makes of the fields a file leaves out: every field empty, none
// or off, but for the SMS type and the TransMode format, which read back as
// "auto" and "8N1", and the build defaults that the setters stored.
const QStringList kLoadedFromNothing = {
    R"(All.DialPrefix="")",
    R"(All.ModemName="")",
    R"(All.ModemNumber="")",
    R"(Sms.ServiceCentreNumber="")",
    R"(Sms.To="")",
    R"(Sms.Type="auto")",
    R"(Express.Dial="")",
    R"(Express.To="")",
    R"(Express.From="")",
    R"(Fax.Dial="")",
    R"(EMail.Dial="")",
    R"(EMail.To="")",
    R"(EMail.From="")",
    R"(EMail.PPPUser="")",
    R"(EMail.PPPPassword="")",
    R"(EMail.SMTPMailserver="")",
    R"(EMail.PbS=off)",
    R"(Pop3.Dial="")",
    R"(Pop3.PPPUser="")",
    R"(Pop3.PPPPassword="")",
    R"(Pop3.Username="")",
    R"(Pop3.Password="")",
    R"(Pop3.POP3Mailserver="")",
    R"(Pop3.NoDeleteMsg=off)",
    R"(TransMode.Enabled=off)",
    R"(TransMode.Com=(none))",
    R"(TransMode.Baudrate=(none))",
    R"(TransMode.DataBits="8")",
    R"(TransMode.Parity="none")",
    R"(TransMode.StopBits="1")",
    R"(TransMode.Handshake=(none))",
    R"(TransMode.Keep="")",
    R"(TransMode.Password="")",
    R"(Misc.Verbose=off)",
    R"(Misc.Speaker="Off")",
    R"(Misc.MSN="*")",
    R"(Misc.Answer=off)",
    R"(Misc.Redial="0")",
    R"(Misc.RedialDelay=(none))",
    R"(Misc.DialPulse=off)",
    R"(Misc.WaitForDialTone=off)",
};

// kLoadedFromNothing with the given fields ("Group.Field=value") in place of
// its own.
QStringList LoadedModel(const QStringList& fields)
{
    QStringList model = kLoadedFromNothing;
    for (const QString& field : fields) {
        const QString name = field.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        const auto at = std::find_if(model.begin(), model.end(),
                                     [&](const QString& line) { return line.startsWith(name); });
        if (at == model.end())
            qFatal("no field %s", qPrintable(name));
        *at = field;
    }
    return model;
}

} // namespace

class TestParameterSetTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadSendsFourSetters_data();
    void loadSendsFourSetters();
    void loadRefusesWhatIsNoParameterSet_data();
    void loadRefusesWhatIsNoParameterSet();
    void silentModemStillGetsAllFour();
    void eachSetterWaitsForTheLateAnswerBeforeIt();
    void offlineLoadFillsModelSendsNothing();
    void failedLoadChangesNothing();
    void saveEmptiesLogAndStoresDefaults();
    void failedSaveLeavesLogEmpty();
};

void TestParameterSetTransfer::loadSendsFourSetters_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("model"); // every field after the load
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
                                              R"(AT+T Answer="Off")", R"(AT+T Redial="3")"}
                               << LoadedModel({R"(All.DialPrefix="0")", R"(All.ModemName="Desk")",
                                               R"(All.ModemNumber="1")", R"(Misc.Verbose=on)",
                                               R"(Misc.Speaker="Max")", R"(Misc.MSN="4711")",
                                               R"(Misc.Redial="3")", R"(Misc.RedialDelay="90")",
                                               R"(Misc.DialPulse=on)", R"(Misc.WaitForDialTone=on)"});
    const QStringList defaults = {R"(AT+T Speaker="Off")", R"(AT+T MSN="*")", R"(AT+T Answer="Off")",
                                  R"(AT+T Redial="0")"};
    // One line of the set's kinds is enough: what the file leaves out becomes
    // empty, and the setters carry their defaults.
    QTest::newRow("one setting among other text")
        << QByteArray("Dear modem,\nplease ring twice.\nAT+T MSN:\"4711\"\n")
        << QStringList{R"(AT+T Speaker="Off")", R"(AT+T MSN="4711")", R"(AT+T Answer="Off")",
                       R"(AT+T Redial="0")"}
        << LoadedModel({R"(Misc.MSN="4711")"});
    QTest::newRow("one group alone") << QByteArray("AT+T SEND=\"Fax; Dial:9\"") << defaults
                                     << LoadedModel({R"(Fax.Dial="9")"});
}

void TestParameterSetTransfer::loadRefusesWhatIsNoParameterSet_data()
{
    QTest::addColumn<QByteArray>("file");
    QByteArray random(64 * 1024, '\0');
    quint32 seed = 17;
    for (char& byte : random) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("unrelated text") << QByteArray("Dear modem,\nplease ring twice.\n");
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
    QFETCH(QStringList, model);
    ModemRig rig;
    QVERIFY(rig.openExtended());
    const std::string path = rig.path("set.vnm");
    rig.write(path, file);
    for (const std::string& line : SomeLogLines())
        rig.link.log().append(line);

    ParameterSet loaded;
    loaded.All.ModemName = "before";
    LoadParameterSet(rig.link, loaded, path);

    QCOMPARE(rig.receivedLines(), commands);
    QVERIFY(rig.link.log().lines().empty());
    QVERIFY(rig.host.errors.empty());
    // The model holds what the file said, with the setters' defaults stored.
    QCOMPARE(Dump(loaded), model);
    // The modem took them.
    QCOMPARE(QString::fromStdString(rig.modem.setting("Speaker")), commands[0].section('"', 1, 1));
    QCOMPARE(QString::fromStdString(rig.modem.setting("MSN")), commands[1].section('"', 1, 1));
}

void TestParameterSetTransfer::silentModemStillGetsAllFour()
{
    ModemRig rig;
    QVERIFY(rig.openExtended());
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
    QVERIFY(elapsed >= 4 * 3000ms);
    QVERIFY(rig.host.errors.empty());
    QVERIFY(rig.link.log().lines().empty());
    QCOMPARE(model.Misc.Speaker.text(), std::string("Min"));
}

// Each setter waits 3000 ms for the modem's answer: with a modem 2.5 s late,
// each next setter goes out only after the answer to the one before it.
void TestParameterSetTransfer::eachSetterWaitsForTheLateAnswerBeforeIt()
{
    ModemRig rig;
    QVERIFY(rig.openExtended());
    rig.modem.setFault(Fault::Late, 2500ms);
    const std::string path = rig.path("set.vnm");
    rig.write(path, "AT+T Speaker:\"Min\"\r\nAT+T Redial:\"3\"\r\n");

    ParameterSet model;
    LoadParameterSet(rig.link, model, path);

    const std::vector<sim::Received> received = rig.modem.received();
    QCOMPARE(rig.receivedLines(), (QStringList{R"(AT+T Speaker="Min")", R"(AT+T MSN="*")",
                                               R"(AT+T Answer="Off")", R"(AT+T Redial="3")"}));
    for (std::size_t i = 1; i < received.size(); ++i) {
        const auto gap = received[i].at - received[i - 1].at;
        QVERIFY2(gap >= 2500ms,
                 qPrintable(QStringLiteral("setter %1 went out %2 ms after the one before")
                                .arg(i + 1)
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count())));
    }
    QVERIFY(rig.link.log().lines().empty());
    QCOMPARE(rig.modem.setting("Redial"), std::string("3"));
}

void TestParameterSetTransfer::offlineLoadFillsModelSendsNothing()
{
    ModemRig rig;
    QVERIFY(rig.openExtended());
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
    const std::string path = rig.path("set.vnm");

    SaveParameterSet(rig.link, model, path);

    const std::string expected =
        "AT+T VERBOSE:\"OFF\"\r\n"
        "AT+T Answer:\"On\"\r\n"
        "AT+T SEND=\"ALL; DialPrefix:; ModemName:Desk; ModemNumber:\"\r\n"
        "AT+T SEND=\"SMS; ServiceCentreNumber:; To:\"\r\n"
        "AT+T SEND=\"Express; Dial:; To:; From:\"\r\n"
        "AT+T SEND=\"Fax; Dial:\"\r\n"
        "AT+T SEND=\"EMail; Dial:; To:; From:; PPPUser:; PPPPassword:; SMTPMailserver:; "
        "Flags:none\"\r\n"
        "AT+T SEND=\"POP3; Dial:; PPPUser:; PPPPassword:; Username:; Password:; "
        "POP3Mailserver:; Flags:.\"\r\n"
        "AT+T SEND=\"TransMode;Enabled:Off;Com:;Baudrate:;Format:N;Handshake:;Keep:;Password:\"\r\n"
        "AT+T Speaker:\"Off\"\r\n"
        "AT+T MSN:\"*\"\r\n"
        "AT+T Redial:\"0\"\r\n"
        "AT+T RedialDelay:\"60\"\r\n"
        "AT+T DialRules:\"Tone,NoWaitForDialTone\"\r\n";
    QCOMPARE(ReadParameterSetFile(path), expected);
    QVERIFY(rig.link.log().lines().empty());
    // The window shows what was written: the build defaults are in the model.
    QCOMPARE(model.Misc.Speaker.text(), std::string("Off"));
    QCOMPARE(model.Misc.MSN, std::string("*"));
    QCOMPARE(model.Misc.Redial.text(), std::string("0"));
    QCOMPARE(model.Misc.RedialDelay.text(), std::string("60"));
}

void TestParameterSetTransfer::failedSaveLeavesLogEmpty()
{
    ModemRig rig;
    for (const std::string& line : SomeLogLines())
        rig.link.log().append(line);
    ParameterSet model;
    const std::string path = rig.path("no-such-folder/set.vnm");

    QVERIFY_THROWS_EXCEPTION(ParameterSetFileError, SaveParameterSet(rig.link, model, path));
    QVERIFY(rig.link.log().lines().empty());
    QCOMPARE(model.Misc.Speaker.text(), std::string("Off"));
}

QTEST_GUILESS_MAIN(TestParameterSetTransfer)
#include "tst_paramset_transfer.moc"
