// merocli as a fleet's script runs it: diff and apply --if-different beside
// the modem, fields given as JSON, the clock of probe -j, the members every
// JSON report holds, save with several devices, partial and UTF-8 files,
// and output that cannot be written.

#include "CliFixture.h"

#include "CommandBuilders.h"
#include "ParameterSetFile.h"

#include <QJsonArray>
#include <QSettings>

#include <csignal>

using mero::sim::LineAnswer;
using mero::sim::Received;
using mero::sim::SendAnswer;

namespace {

// The lines a modem received after the last probe query of its first probe.
QStringList AfterProbe(const mero::sim::SimModem& modem)
{
    QStringList lines;
    // Lines count from the item after the first DIALRULES query; that query itself is left out,
    // and a later probe's lines would be kept. Without such a query the list stays empty, so an
    // empty result alone does not prove that a probe took place. Clear the modem's record before
    // the run to be measured.
    bool probed = false;
    // A control item becomes a caret and its first byte as a number, so byte 26 reads "^26" and
    // can not be mistaken for a line of text.
    for (const Received& item : modem.received()) {
        if (probed)
            lines << (item.control ? QStringLiteral("^%1").arg(int(item.bytes[0]))
                                   : QString::fromStdString(item.bytes));
        else if (!item.control && item.bytes == "AT+T DIALRULES?")
            probed = true;
    }
    return lines;
}

// A failed check in here leaves this helper only: the failure is recorded, but the calling test
// runs on. The file is closed when the QFile goes out of scope, so the bytes are on disk before
// merocli is started.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The text goes over byte for byte, with no conversion between encodings, so what a test puts into
// a value stands in the file as it is.
QByteArray SetBytes(mero::ParameterSet set)
{
    return QByteArray::fromStdString(mero::FormatParameterSet(mero::BuildParameterSetLines(set)));
}

// A fresh simulated modem's own parameters, as merocli saves them (every
// new modem starts with the same), read once.
const mero::ParameterSet& ModemSet()
{
    // The lambda runs at the first call and its result is kept for the whole program, so merocli
    // saves once however many tests ask. The shelf and its modem end with the lambda; the parsed
    // values alone outlive it. Callers copy the set before they edit it, and must, because the
    // next test relies on it unchanged.
    static const mero::ParameterSet set = [] {
        ModemShelf shelf;
        mero::sim::SimModem& modem = shelf.started(QStringLiteral("own"));
        const QString path = shelf.path(QStringLiteral("own.vnm"));
        const CliRun save = RunCli({"-d", Device(modem), "save", path});
        // QVERIFY can not be used here, as it returns without a value from a lambda that has to
        // return one. A failed save therefore shows as a warning in the output of whichever test
        // asked first.
        if (save.exitCode != 0)
            qWarning("save: %s", save.err.constData());
        mero::ParameterSet own;
        mero::ParseParameterSet(mero::ReadParameterSetLines(path.toStdString()), own);
        return own;
    }();
    return set;
}

// Flattens each row of the array to one string that a test can compare whole. A QJsonObject gives
// its keys sorted, so the columns come as desired, field, modem for a diff and field, file, modem
// for a read back. A member the report lacks gives an empty list, the same as no differences.
QStringList Differences(const QJsonObject& report, const char* key = "differences")
{
    QStringList found;
    for (const QJsonValue row : Result(report).value(QLatin1String(key)).toArray()) {
        QStringList cells;
        // Going through QVariant turns numbers and booleans into text: 5 becomes "5" and true
        // becomes "true". The strings compared therefore do not tell the number 5 from the string
        // "5".
        for (const QString& column : row.toObject().keys())
            cells << column + "=" + row[column].toVariant().toString();
        found << cells.join(QLatin1Char(' '));
    }
    return found;
}

} // namespace

// Qt Test calls a slot once for each row of the slot with the same name and _data added. The class
// has no fields: each test makes its modems and files locally, so the one thing carried between
// tests is the set that ModemSet keeps.
class TestCliFleet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void diffBesideTheModem_data();
    void diffBesideTheModem();
    void applyIfDifferentSendsWhatApplySends();
    void readBackComparesPasswordsUnmasked();
    void probeGivesTheClock_data();
    void probeGivesTheClock();
    void everyReportHasTheSameMembers();
    void saveWithSeveralDevices_data();
    void saveWithSeveralDevices();
    void saveReportsWhatApplyWouldRefuse_data();
    void saveReportsWhatApplyWouldRefuse();
    void partialFile();
    void fileText_data();
    void fileText();
    void noDeviceWithoutASavedPort();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void messagesNameTheDevice_data();
    void messagesNameTheDevice();
    void answerWhereThePromptShouldCome_data();
    void answerWhereThePromptShouldCome();
    void interruptedApplyShowsItsSteps();
};

void TestCliFleet::diffBesideTheModem_data()
{
    QTest::addColumn<QString>("edit"); // what differs from the modem's own set
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("differences");
    // The status column is the exit code expected of diff: 0 when the modem is alike and 1 when a
    // field differs.
    QTest::newRow("alike") << QString() << QStringList() << 0 << QStringList();
    QTest::newRow("a name") << "name" << QStringList() << 1
                            << QStringList{"desired=Shelf 7 field=ALL.ModemName modem=VORN-SIM"};
    // Passwords count as they are, and are shown masked.
    QTest::newRow("a password") << "password" << QStringList() << 1
                                << QStringList{"desired=******** field=POP3.Password modem=********"};
    QTest::newRow("a password, shown") << "password" << QStringList{"--show-secrets"} << 1
                                       << QStringList{"desired=p4 field=POP3.Password modem=pop-secret"};
    // In each expected row "desired" is the file's value and "modem" the value read back from the
    // modem, so clearing the flag in the file gives false against true.
    QTest::newRow("a flag") << "flag" << QStringList() << 1
                            << QStringList{"desired=false field=Misc.WaitForDialTone modem=true"};
    // --params compares the fields it names only.
    QTest::newRow("params") << "params" << QStringList() << 1
                            << QStringList{"desired=5 field=Misc.Redial modem=3",
                                           "desired=true field=Misc.DialPulse modem=false"};
    QTest::newRow("params, alike") << "params alike" << QStringList() << 0 << QStringList();
}

// diff reads the modem, sends nothing after the probe, and names each field
// that differs with both values.
void TestCliFleet::diffBesideTheModem()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QStringList, differences);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    // This is a copy, so the edit below stays in this row and the shared set keeps the modem's own
    // values.
    mero::ParameterSet set = ModemSet();
    const QString file = shelf.path(QStringLiteral("desired.vnm"));
    // These are the arguments that follow "diff": the parameter file, or for the params rows the
    // option and the JSON file in its place.
    QStringList what{file};
    if (edit == QLatin1String("name"))
        set.All.ModemName = "Shelf 7";
    else if (edit == QLatin1String("password"))
        set.Pop3.Password = "p4";
    else if (edit == QLatin1String("flag"))
        set.Misc.WaitForDialTone = false;
    WriteBytes(file, SetBytes(set));
    // Both params rows enter here, and the end of the word picks the content. The differing JSON
    // names three fields, but its ModemName equals the modem's, so two rows are expected, for
    // Redial and DialPulse.
    if (edit.startsWith(QLatin1String("params"))) {
        const QString params = shelf.path(QStringLiteral("params.json"));
        WriteBytes(params, edit.endsWith(QLatin1String("alike"))
                               ? QByteArray(R"({"ALL.ModemName": "VORN-SIM", "Misc.Redial": 3})")
                               : QByteArray(R"({"ALL.ModemName": "VORN-SIM", "Misc.Redial": 5,
                                                "Misc.DialPulse": true})"));
        what = QStringList{"--params", params};
    }
    // AfterProbe starts at the first probe in the record, so the record has to begin with the run
    // below.
    modem.clearReceived();

    const CliRun run = RunCli(QStringList{"-j", "-d", Device(modem)} + options + QStringList{"diff"} + what);
    QCOMPARE(run.exitCode, status);
    const QJsonObject report = run.objects().at(0);
    // The report's flag and the exit code must agree: changed is true exactly in the rows where
    // the status is 1.
    QCOMPARE(Result(report).value(QStringLiteral("changed")).toBool(), status == 1);
    QCOMPARE(Differences(report), differences);
    QCOMPARE(AfterProbe(modem), QStringList());

    // The same in text: one line a field.
    const CliRun text = RunCli(QStringList{"-d", Device(modem)} + options + QStringList{"diff"} + what);
    // The options apply to the text run too, and the number of lines must equal the number of JSON
    // rows, so an alike modem prints nothing on standard output.
    QCOMPARE(text.exitCode, status);
    QCOMPARE(text.outLines().size(), differences.size());
}

// --if-different sends nothing after the probe when the modem is alike,
// and otherwise exactly what apply sends.
void TestCliFleet::applyIfDifferentSendsWhatApplySends()
{
    ModemShelf shelf;
    // Two modems start with the same values, one for a plain apply and one for --if-different, so
    // that what each of them received can be compared line by line.
    mero::sim::SimModem& plain = shelf.started(QStringLiteral("plain"));
    mero::sim::SimModem& checked = shelf.started(QStringLiteral("checked"));
    mero::ParameterSet set = ModemSet();
    set.Express.To = "Back office";
    const QString file = shelf.path(QStringLiteral("desired.vnm"));
    WriteBytes(file, SetBytes(set));
    // Both records are emptied, so each holds its own apply and nothing before it.
    plain.clearReceived();
    checked.clearReceived();

    const CliRun apply = RunCli({"-j", "-d", Device(plain), "apply", file});
    QVERIFY2(apply.exitCode == 0, apply.err.constData());
    const CliRun changed = RunCli({"-j", "-d", Device(checked), "apply", "--if-different", file});
    QVERIFY2(changed.exitCode == 0, changed.err.constData());
    // A change that was applied exits with 0, unlike diff, which gives 1 for a difference. A
    // script tells whether anything was sent by "changed", not by the status.
    QCOMPARE(Result(changed.objects().at(0)).value(QStringLiteral("changed")), QJsonValue(true));
    QCOMPARE(Differences(changed.objects().at(0)),
             QStringList{"desired=Back office field=Express.To modem=Front desk"});
    // Fifteen fits one step for each of the file's 14 lines and one for the read back; partialFile
    // shows the same pattern with two lines and three steps.
    QCOMPARE(Result(changed.objects().at(0)).value(QStringLiteral("steps")).toArray().size(), 15);
    QCOMPARE(AfterProbe(checked), AfterProbe(plain));
    // Two empty lists would also be equal, so this makes sure the comparison above was between
    // real traffic.
    QVERIFY(AfterProbe(plain).size() > 20);

    // The modem now holds the file's values, so the same command must find nothing to do. The
    // record is cleared because AfterProbe would otherwise return the lines of the first apply.
    checked.clearReceived();
    const CliRun again = RunCli({"-j", "-d", Device(checked), "apply", "--if-different", file});
    QCOMPARE(again.exitCode, 0);
    const QJsonObject result = Result(again.objects().at(0));
    QCOMPARE(result.value(QStringLiteral("changed")), QJsonValue(false));
    QCOMPARE(result.value(QStringLiteral("steps")).toArray().size(), 0);
    QCOMPARE(AfterProbe(checked), QStringList());
}

// A modem that keeps its POP3 group reads back another password than the
// file's: the read-back compares the passwords, not their masks.
void TestCliFleet::readBackComparesPasswordsUnmasked()
{
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    mero::ParameterSet set = ModemSet();
    // The password has to be changed before the command below is built, since that command's text
    // must be the one apply sends for this file.
    set.Pop3.Password = "p4";
    // The group is answered OK and kept as it was.
    modem.setCommandAnswer(mero::BuildPop3Command(set), LineAnswer::Ok);
    const QString file = shelf.path(QStringLiteral("desired.vnm"));
    WriteBytes(file, SetBytes(set));

    const CliRun run = RunCli({"-j", "-d", Device(modem), "apply", file});
    // Storing was answered OK, yet the exit code is 1: the read back decides, not the answers
    // alone.
    QCOMPARE(run.exitCode, 1);
    // Both masks are the same eight stars, so a comparison of masked values would find no
    // difference and this row would be missing.
    QCOMPARE(Differences(run.objects().at(0), "read_back"),
             QStringList{"field=POP3.Password file=******** modem=********"});
    QVERIFY2(run.err.contains("reads back 1 fields differently"), run.err.constData());
}

void TestCliFleet::probeGivesTheClock_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<bool>("answered");
    // An empty modemTime stands for a null in the report, and the offset column says whether
    // offset_seconds is a number or null.
    QTest::addColumn<QString>("modemTime");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("offset");
    QTest::newRow("offset zone") << "2026/12/20,14:05:09,+0100" << true << "2026-12-20T14:05:09"
                                 << "+0100" << true;
    // A zone given by name still yields the modem's time, but no offset in seconds can be expected
    // from it.
    QTest::newRow("named zone") << "2026/12/20,14:05:09,CET" << true << "2026-12-20T14:05:09"
                                << "CET" << false;
    // Text that holds no date is reported whole as the zone, with the modem's time null.
    QTest::newRow("no date") << "soon" << true << QString() << "soon" << false;
    // The clock text is a good one here, so the empty result comes from the refused query and not
    // from the value.
    QTest::newRow("ERROR") << "2026/12/20,14:05:09,+0100" << false << QString() << QString() << false;
}

// probe -j asks for the clock after the probe (text probe does not) and
// gives it beside the computer's; a clock that cannot be read leaves the
// parameters and the status as they are.
void TestCliFleet::probeGivesTheClock()
{
    QFETCH(QString, clock);
    QFETCH(bool, answered);
    QFETCH(QString, modemTime);
    QFETCH(QString, zone);
    QFETCH(bool, offset);
    ModemShelf shelf;
    // The modem is added without being started, so that its clock text and its answer are in place
    // before merocli can ask for them.
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    modem.setSetting("Time", clock.toStdString());
    if (!answered)
        modem.setCommandAnswer("AT+T TIME?", LineAnswer::Error);
    modem.start();

    // The program reads the computer's clock at some moment between these two readings, so they
    // bound the offset it can report.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const CliRun run = RunCli({"-j", "-d", Device(modem), "probe"});
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(run.exitCode, 0);
    const QJsonObject report = run.objects().at(0);
    // The full count of parameters is expected in each row, also where the clock failed.
    QCOMPARE(Result(report).value(QStringLiteral("parameters")).toObject().size(), 41);
    const QJsonObject read = Result(report).value(QStringLiteral("clock")).toObject();
    // The three members are there even when nothing could be read; their values are then null.
    QCOMPARE(read.keys(), (QStringList{"modem", "offset_seconds", "zone"}));
    QCOMPARE(read.value(QStringLiteral("modem")).toString(), modemTime);
    // A null and an empty string both give an empty string in the comparison above, so null is
    // checked by itself.
    QCOMPARE(read.value(QStringLiteral("modem")).isNull(), modemTime.isEmpty());
    QCOMPARE(read.value(QStringLiteral("zone")).toString(), zone);
    QCOMPARE(read.value(QStringLiteral("offset_seconds")).isNull(), !offset);
    if (offset) {
        // The modem's 14:05:09 at +0100 is 13:05:09 in UTC.
        const QDateTime utc = QDateTime(QDate(2026, 12, 20), QTime(13, 5, 9), Qt::UTC);
        const qint64 seconds = read.value(QStringLiteral("offset_seconds")).toInteger();
        // The offset is the modem's time minus the computer's, so it shrinks as the run goes on.
        // With before at 13:05:00 and after at 13:05:02 the result must lie between 7 - 1 = 6 and
        // 9; the second taken off leaves room for rounding of part seconds.
        QVERIFY2(seconds <= before.secsTo(utc) && seconds >= after.secsTo(utc) - 1,
                 qPrintable(QString::number(seconds)));
    }
    // The two rows with a date report no error. "soon" and the refused query each leave an entry
    // in errors although the exit code is 0.
    QCOMPARE(report.value(QStringLiteral("errors")).toArray().isEmpty(),
             offset || zone == QLatin1String("CET"));
    QCOMPARE(AfterProbe(modem), QStringList{"AT+T TIME?"});

    modem.clearReceived();
    QCOMPARE(RunCli({"-d", Device(modem), "probe"}).exitCode, 0);
    QCOMPARE(AfterProbe(modem), QStringList());
}

// Whatever the outcome, one report a device with the same members; no
// result where the device or the modem failed; an open failure's
// explanation and reason apart. The status is the worst device's, wherever
// it stands among them.
void TestCliFleet::everyReportHasTheSameMembers()
{
    ModemShelf shelf;
    mero::sim::SimModem& answering = shelf.started(QStringLiteral("answering"));
    mero::sim::SimModem& refusing = shelf.add(QStringLiteral("refusing"));
    refusing.setCommandAnswer("AT+T TIME?", LineAnswer::Error);
    refusing.start();
    const QString missing = shelf.path(QStringLiteral("missing"));
    // The names are in alphabetical order because keys() returns them sorted, whatever the order
    // in the printed report.
    const QStringList members = {"command", "device", "errors", "result", "schema", "status"};

    // The worst device stands first in one list and last in the other, so taking the first or the
    // last device's status would fail one of them. The statuses are 3, 1, 0 and then 0, 1.
    for (const QStringList& devices :
         {QStringList{"-d", missing, "-d", Device(refusing), "-d", Device(answering)},
          QStringList{"-d", Device(answering), "-d", Device(refusing)}}) {
        const CliRun run = RunCli(devices + QStringList{"-j", "time", "get"});
        const bool withMissing = devices.contains(missing);
        QCOMPARE(run.exitCode, withMissing ? 3 : 1);
        // Statuses are kept by device name, so the test does not depend on the order in which the
        // reports are printed.
        std::map<QString, int> statuses;
        for (const QJsonObject& report : run.objects()) {
            QCOMPARE(report.keys(), members);
            QCOMPARE(report.value(QStringLiteral("schema")).toInt(), 1);
            const QString device = report.value(QStringLiteral("device")).toString();
            const int status = report.value(QStringLiteral("status")).toInt();
            statuses[device] = status;
            // Result is null exactly with status 3. The modem that answers ERROR has status 1 and
            // still gets a result that is not null.
            QCOMPARE(report.value(QStringLiteral("result")).isNull(), status == 3);
            if (device == missing) {
                const QJsonObject error = report.value(QStringLiteral("errors")).toArray().at(0).toObject();
                QCOMPARE(error.value(QStringLiteral("message")).toString(), "can not open " + missing);
                QVERIFY(error.value(QStringLiteral("explanation"))
                            .toString()
                            .contains(QStringLiteral("no device")));
                QCOMPARE(error.value(QStringLiteral("reason")).toString(),
                         missing + ": No such file or directory");
            }
        }
        // The size is checked before the lookups because operator[] adds a missing device with
        // status 0, which would pass for a success.
        QCOMPARE(statuses.size(), std::size_t(withMissing ? 3 : 2));
        QCOMPARE(statuses[Device(answering)], 0);
        QCOMPARE(statuses[Device(refusing)], 1);
    }
}

void TestCliFleet::saveWithSeveralDevices_data()
{
    // In the file column "@" stands for the test's temporary folder, which is not known until the
    // test runs.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("written");
    // Two devices would write to the same file, which is refused as a usage error with status 2.
    QTest::newRow("one file") << "@/both.vnm" << 2 << QStringList();
    // The placeholder takes the last part of the device's path: first and second give
    // set-first.vnm and set-second.vnm.
    QTest::newRow("placeholder") << "@/set-{device}.vnm" << 0
                                 << QStringList{"set-first.vnm", "set-second.vnm"};
    QTest::newRow("folder") << "@/sets" << 0 << QStringList{"first.vnm", "second.vnm"};
}

// Several devices save to a file each, named after the device, or not at all.
void TestCliFleet::saveWithSeveralDevices()
{
    QFETCH(QString, file);
    QFETCH(int, status);
    QFETCH(QStringList, written);
    ModemShelf shelf;
    mero::sim::SimModem& first = shelf.add(QStringLiteral("first"));
    // The first modem gets a name of its own so that the contents of the two files can be told
    // apart, not just their names.
    first.setGroup("ALL", {{"DialPrefix", "7"}, {"ModemName", "Alpha"}, {"ModemNumber", "0201"}});
    first.start();
    mero::sim::SimModem& second = shelf.started(QStringLiteral("second"));
    // The folder exists in each row, as the folder row counts on save finding a directory at that
    // path.
    QVERIFY(QDir(shelf.dir.path()).mkdir(QStringLiteral("sets")));
    file.replace(QLatin1Char('@'), shelf.dir.path());

    const CliRun run = RunCli({"-d", Device(first), "-d", Device(second), "save", file});
    QCOMPARE(run.exitCode, status);
    // The refusal comes before a device is used: neither modem has received a byte, no file is
    // made, and the message points to {device} as the way out.
    if (status == 2) {
        QVERIFY2(run.err.contains("{device}"), run.err.constData());
        QCOMPARE(Wire(first), QByteArray());
        QCOMPARE(Wire(second), QByteArray());
        QVERIFY(!QFileInfo::exists(file));
        return;
    }
    // The written names are relative to the folder given, or to the temporary folder when the
    // argument is a file pattern.
    const QString folder = QFileInfo(file).isDir() ? file : shelf.dir.path();
    for (int i = 0; i < 2; ++i) {
        mero::ParameterSet saved;
        mero::ParseParameterSet(mero::ReadParameterSetLines(QDir(folder).filePath(written[i]).toStdString()),
                                saved);
        // Index 0 belongs to the first modem, so swapped files would fail here even with both
        // names right.
        QCOMPARE(saved.All.ModemName, std::string(i == 0 ? "Alpha" : "VORN-SIM"));
    }
}

void TestCliFleet::saveReportsWhatApplyWouldRefuse_data()
{
    // The column holds bytes rather than text because two of the rows can not be told from others
    // once decoded: 0x81 has no character in code page 1252, and c3 a9 is two characters there but
    // one in UTF-8.
    QTest::addColumn<QByteArray>("name"); // the modem's name, as it sends it
    QTest::addColumn<QString>("says");
    QTest::newRow("double quote") << QByteArray("Bay \"4\"") << QStringLiteral("holds a double quote");
    QTest::newRow("byte without a character")
        << QByteArray("Bay \x81") << QStringLiteral("holds the byte 0x81");
    // Bytes of code page 1252 that happen to be UTF-8 too.
    QTest::newRow("reads as UTF-8") << QByteArray("Bay \xc3\xa9") << QStringLiteral("reads as UTF-8");
}

// What save writes with status 0, apply takes; a value it would refuse is
// named, with status 1, and the file is still written.
void TestCliFleet::saveReportsWhatApplyWouldRefuse()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, says);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    modem.setGroup("ALL", {{"DialPrefix", "0"}, {"ModemName", name.toStdString()}, {"ModemNumber", "0201"}});
    modem.start();
    const QString file = shelf.path(QStringLiteral("saved.vnm"));

    const CliRun save = RunCli({"-j", "-d", Device(modem), "save", file});
    // Status 1 here means saved with a complaint, not that the save failed; the size check below
    // shows the file was written.
    QCOMPARE(save.exitCode, 1);
    const QJsonObject error = save.objects().at(0).value(QStringLiteral("errors")).toArray().at(0).toObject();
    QCOMPARE(error.value(QStringLiteral("field")).toString(), QStringLiteral("ALL.ModemName"));
    QVERIFY2(error.value(QStringLiteral("message")).toString().contains(says),
             qPrintable(error.value(QStringLiteral("message")).toString()));
    QVERIFY(QFileInfo(file).size() > 0);
    // Reading the same file back is refused with 2, which confirms the complaint. diff is used for
    // this, so nothing would be stored in the modem even if the file were accepted.
    QCOMPARE(RunCli({"-d", Device(modem), "diff", file}).exitCode, 2);
}

// A file without all 14 lines would blank what it lacks: refused, naming
// the lines, unless --partial, which sends only what the file holds.
void TestCliFleet::partialFile()
{
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    // This set starts empty rather than from the modem's values, as just its Fax group goes into
    // the file.
    mero::ParameterSet set;
    set.Fax.Dial = "0777";
    const QString file = shelf.path(QStringLiteral("fax.vnm"));
    // The Fax line comes first and MSN second, and MSN is written with a colon; the steps and the
    // sent lines below show the other order and an equals sign.
    WriteBytes(file, QByteArray::fromStdString(mero::BuildFaxCommand(set) + "\r\nAT+T MSN:\"42\"\r\n"));

    // The message lists twelve names: the 14 lines of a whole file less the two that this one
    // holds.
    const CliRun refused = RunCli({"-d", Device(modem), "apply", file});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(
        refused.err.contains("lacks the lines of Verbose, Answer, ALL, SMS, Express, EMail, POP3, TransMode, "
                             "Speaker, Redial, RedialDelay, DialRules"),
        refused.err.constData());
    // The refusal happens before the probe, so the modem has not received a single byte.
    QCOMPARE(Wire(modem), QByteArray());

    const CliRun diff = RunCli({"-j", "-d", Device(modem), "diff", "--partial", file});
    QCOMPARE(diff.exitCode, 1);
    QCOMPARE(Differences(diff.objects().at(0)), (QStringList{"desired=0777 field=Fax.Dial modem=0301234599",
                                                             "desired=42 field=Misc.MSN modem=12345"}));

    // The diff above probed this modem. Without clearing, AfterProbe would start at that probe and
    // return the lines of apply's own probe first.
    modem.clearReceived();
    const CliRun apply = RunCli({"-j", "-d", Device(modem), "apply", "--partial", file});
    QVERIFY2(apply.exitCode == 0, apply.err.constData());
    QStringList steps;
    for (const QJsonValue step : Result(apply.objects().at(0)).value(QStringLiteral("steps")).toArray())
        steps << step[QStringLiteral("step")].toString() + ": " + step[QStringLiteral("answer")].toString();
    // MSN is loaded before Fax is stored although the file has them the other way round.
    QCOMPARE(steps, (QStringList{"load MSN: OK", "store Fax: OK", "read back: as the file"}));
    const QStringList sent = AfterProbe(modem);
    // The first three items are compared exactly: the MSN setting, the Fax command and the control
    // byte 26 after it. What follows is left open, as the read back adds its own queries.
    QCOMPARE(sent.mid(0, 3),
             (QStringList{"AT+T MSN=\"42\"", QString::fromStdString(mero::BuildFaxCommand(set)), "^26"}));
    QCOMPARE(modem.groupValue("Fax", "Dial"), std::string("0777"));
    // A group and a setting that the file lacks keep the modem's values, which is what the whole
    // file refused above would have put at risk.
    QCOMPARE(modem.groupValue("ALL", "ModemName"), std::string("VORN-SIM"));
    QCOMPARE(modem.setting("Speaker"), std::string("Middle"));
}

void TestCliFleet::fileText_data()
{
    QTest::addColumn<QByteArray>("name"); // the modem name as the file's bytes hold it
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // the refusal, or the name diff shows
    // Byte e9 is é in code page 1252, so the file is read and diff shows the name; status 1 just
    // says it differs from the modem's.
    QTest::newRow("code page 1252") << QByteArray("Caf\xe9") << QStringList() << 1 << QStringLiteral("Café");
    // Columns count from 1 and the name starts at column 41 of its line. "Caf" fills 41 to 43, so
    // the first byte of the é is at 44; likewise the byte after "A" is at 42 and the check mark
    // after "Done " at 46.
    QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9") << QStringList() << 2
                           << QStringLiteral(
                                  "holds UTF-8 text (line 3, column 44); the modem reads code page 1252");
    QTest::newRow("UTF-8 converted") << QByteArray("Caf\xc3\xa9") << QStringList{"--encoding", "utf-8"} << 1
                                     << QStringLiteral("Café");
    // The text is good UTF-8, but the check mark has no place in code page 1252, so converting
    // fails and the message gives the character's position.
    QTest::newRow("outside code page 1252")
        << QByteArray("Done \xe2\x9c\x93") << QStringList{"--encoding", "utf-8"} << 2
        << QStringLiteral("line 3, column 46: The character \"✓\" (U+2713)");
    // The mark belongs at the start of the file, not in the name, so the test moves it there and
    // leaves "X" as the name.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfX") << QStringList() << 2
                                     << QStringLiteral("it begins with a byte order mark");
    QTest::newRow("byte without a character")
        << QByteArray("A\x81") << QStringList() << 2
        << QStringLiteral("line 3, column 42: the byte 0x81 is no character");
    // In UTF-8 the byte e9 begins a sequence of three bytes; here it stands without the other two.
    QTest::newRow("not UTF-8") << QByteArray("Caf\xe9") << QStringList{"--encoding", "utf-8"} << 2
                               << QStringLiteral("is not UTF-8 text");
}

// A file's text reaches the modem in its code page: bytes of another
// encoding, or none of the code page's, are refused with line and column.
void TestCliFleet::fileText()
{
    QFETCH(QByteArray, name);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, says);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    mero::ParameterSet set = ShelfSet();
    set.All.ModemName = "@NAME@";
    QByteArray bytes = SetBytes(set);
    const QString file = shelf.path(QStringLiteral("text.vnm"));
    // The first three bytes go in front of the whole file and are cut from the name.
    if (name.startsWith("\xef\xbb\xbf")) {
        bytes.prepend(name.left(3));
        name = name.mid(3);
    }
    WriteBytes(file, bytes.replace("@NAME@", name));

    const CliRun run = RunCli(QStringList{"-j", "-d", Device(modem), "diff", file} + options);
    QCOMPARE(run.exitCode, status);
    const QJsonObject report = run.objects().at(0);
    if (status == 2) {
        const QString message =
            report.value(QStringLiteral("errors")).toArray().at(0)[QStringLiteral("message")].toString();
        QVERIFY2(message.contains(says), qPrintable(message));
        QCOMPARE(Wire(modem), QByteArray());
        return;
    }
    // It stays false when there is no row for the name, so a missing row fails as well as a wrong
    // value. Rows for other fields are passed over.
    bool shown = false;
    for (const QJsonValue row : Result(report).value(QStringLiteral("differences")).toArray()) {
        if (row[QStringLiteral("field")].toString() == QLatin1String("ALL.ModemName"))
            shown = row[QStringLiteral("desired")].toString() == says;
    }
    QVERIFY2(shown, run.out.constData());
}

// Without -d, -p or a port the console saved, merocli opens nothing.
void TestCliFleet::noDeviceWithoutASavedPort()
{
    // The empty folder becomes the place for settings, so a port saved by the user who runs the
    // tests can not change the result.
    QTemporaryDir config;
    QProcessEnvironment environment = CliEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    const CliRun run = RunCli({"probe"}, {}, environment);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("no device given: give -d PATH or -p N"), run.err.constData());

    // A saved port is taken as before.
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    {
        // The inner block ends before merocli starts because QSettings writes its file when it is
        // destroyed at the latest; without that the program could find no saved port.
        QSettings settings(config.filePath(QStringLiteral("Vorn/VornExtAt.conf")), QSettings::IniFormat);
        // The saved number counts from zero: 1 goes with the entry for COM2.
        settings.setValue(QStringLiteral("Com"), 1);
        settings.setValue(QStringLiteral("Ports/COM2"), Device(modem));
    }
    // No -d is given, so success means that the device path came from the settings.
    QCOMPARE(RunCli({"time", "get"}, {}, environment).exitCode, 0);
}

void TestCliFleet::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    // "@" is replaced by the modem's device path in the test; the --help and --version rows hold
    // none and run without a device.
    QTest::newRow("probe") << QStringList{"-d", "@", "probe"};
    QTest::newRow("probe -j") << QStringList{"-j", "-d", "@", "probe"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("--version") << QStringList{"--version"};
}

// A full disk behind standard output fails the call, said on standard error.
void TestCliFleet::outputThatCannotBeWritten()
{
    QFETCH(QStringList, arguments);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    arguments.replaceInStrings(QStringLiteral("@"), Device(modem));
    QProcess process;
    // Linux refuses each write to /dev/full with "No space left on device". Standard error is left
    // alone, so the message can still be read.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    StartCli(process, arguments);
    const CliRun run = FinishCli(process);
    // The exit code is 1 for --help and --version too, where failed output is the one thing that
    // can go wrong.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("merocli: standard output: No space left on device"), run.err.constData());
}

void TestCliFleet::messagesNameTheDevice_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing") << "@/missing"
                             << "There is no device @/missing";
    // "plain" is an ordinary file, so a path that goes on below it fails in another way than a
    // name that does not exist.
    QTest::newRow("not a directory") << "@/plain/tty"
                                     << "A part of the path @/plain/tty is not a directory";
    QTest::newRow("not a serial line") << "@/plain"
                                       << "@/plain is not a serial line";
}

// With -d the messages name the device, never the console's port settings.
void TestCliFleet::messagesNameTheDevice()
{
    QFETCH(QString, device);
    QFETCH(QString, says);
    QTemporaryDir dir;
    // This file serves the last two rows; nothing is made under the name "missing".
    WriteBytes(dir.filePath(QStringLiteral("plain")), "text");
    // The folder's path goes into the argument and the expected message alike, since the message
    // must repeat the path as it was given.
    device.replace(QLatin1Char('@'), dir.path());
    says.replace(QLatin1Char('@'), dir.path());
    const CliRun run = RunCli({"-d", device, "probe"});
    QCOMPARE(run.exitCode, 3);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(says), run.err.constData());
    QVERIFY2(!err.contains(QStringLiteral("RS232")) && !err.contains(QStringLiteral("COM1")),
             run.err.constData());
    // A device that can not be opened is not a mistake in the command line, so the usage text must
    // stay out.
    QVERIFY2(!err.contains(QStringLiteral("usage:")), run.err.constData());
}

void TestCliFleet::answerWhereThePromptShouldCome_data()
{
    // When atSend is true the test does not use the answer column; the refusal is then set by
    // SendAnswer.
    QTest::addColumn<bool>("atSend");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("says");
    QTest::newRow("OK to body line 3")
        << false << int(LineAnswer::Ok) << "the modem answered OK to line 3 of the message text";
    QTest::newRow("ERROR to body line 3")
        << false << int(LineAnswer::Error) << "the modem answered ERROR to line 3 of the message text";
    QTest::newRow("ERROR to the SEND")
        << true << int(LineAnswer::Error) << "the modem answered ERROR to the SEND command";
}

// OK or ERROR where the prompt should come: nothing more is sent, and the
// report names the answer at once instead of waiting for a prompt.
void TestCliFleet::answerWhereThePromptShouldCome()
{
    QFETCH(bool, atSend);
    QFETCH(int, answer);
    QFETCH(QString, says);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    // The four dialogue answers go to the subject and the lines one, two and three. Three prompts
    // let the first three through, and the row's answer meets the third line of the text.
    if (atSend)
        modem.setSendAnswer("Express", SendAnswer::Error);
    else
        modem.setDialogueAnswers(
            {LineAnswer::Prompt, LineAnswer::Prompt, LineAnswer::Prompt, LineAnswer(answer)});
    modem.start();

    // The text has a fourth line, so there is something left that must not be sent after the
    // refusal.
    const CliRun run =
        RunCli({"-d", Device(modem), "send", "express", "--subject", "S", "--text", "one\ntwo\nthree\nfour"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromUtf8(run.err).contains(says), run.err.constData());
    // "No response" would mean that the program waited for the prompt until it gave up instead of
    // taking the answer it had.
    QVERIFY2(!run.err.contains("No response"), run.err.constData());
    const QStringList sent = AfterProbe(modem);
    // Five is the SEND, the subject and three lines of text; a refused SEND leaves itself alone in
    // the list.
    QCOMPARE(sent.size(), atSend ? 1 : 5); // the SEND, and the subject and lines up to the third
    QVERIFY(!sent.contains(QStringLiteral("four")) && !sent.contains(QStringLiteral("^26")));
}

// A signal during apply ends it with the steps done so far in the report.
void TestCliFleet::interruptedApplyShowsItsSteps()
{
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    // Without a verdict apply stays waiting at the first group it stores, so the signal below
    // meets a run that is still going on.
    modem.setVerdict(mero::sim::Verdict::Never);
    modem.start();
    const QString file = shelf.path(QStringLiteral("desired.vnm"));
    WriteBytes(file, SetBytes(ShelfSet()));

    QProcess process;
    StartCli(process, {"-j", "-d", Device(modem), "apply", file});
    // The lambda is called again and again until it returns true or 20 seconds have passed.
    // Waiting for the line itself, rather than for a fixed time, puts the signal at the same point
    // of the run on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const Received& item : modem.received()) {
                // The store's first group, past the probe's own control bytes.
                if (!item.control && item.bytes.rfind("AT+T SEND=\"ALL;", 0) == 0)
                    return true;
            }
            return false;
        }(),
        20000);
    // The result 0 means that the signal could be sent, so the process was still there.
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const CliRun run = FinishCli(process);
    // 130 is the shell's convention for a program ended by a signal: 128 plus 2 for SIGINT.
    QCOMPARE(run.exitCode, 130);
    const QJsonObject report = run.objects().at(0);
    QStringList steps;
    for (const QJsonValue step : Result(report).value(QStringLiteral("steps")).toArray())
        steps << step[QStringLiteral("step")].toString();
    // The four settings loaded before the store are listed. The ALL group had been sent but not
    // finished, so it is not among the steps.
    QCOMPARE(steps, (QStringList{"load Speaker", "load MSN", "load Answer", "load Redial"}));
}

// The main function made here needs no display. The moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliFleet)
#include "tst_cli_fleet.moc"
