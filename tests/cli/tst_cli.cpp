// merocli as a script sees it, against simulated modems: what each outcome
// exits with and says, "apply" against a modem that stores what it is sent
// and against one that refuses a group, a parameter set carried from one
// modem to another, several devices side by side, input refused before
// anything is sent, and the libraries the program links.

#include "CliFixture.h"

#include "BehaviourSettings.h"
#include "CommandBuilders.h"
#include "ParameterSetFile.h"
#include "TimeValue.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

#include <csignal>
#include <sys/stat.h>

using mero::sim::Fault;
using mero::sim::LineAnswer;
using mero::sim::Received;
using mero::sim::SendAnswer;
using mero::sim::Verdict;
using namespace std::chrono_literals;

namespace {

// Makes the file through the same two steps the program's own format has, BuildParameterSetLines
// and then FormatParameterSet, from the values of ShelfSet(). The returned path lies in the
// shelf's folder, so a row that writes "@/shelf.vnm" and a test that uses the return value mean
// the same file.
QString WriteSet(const ModemShelf& shelf, const QString& name)
{
    const QString path = shelf.path(name);
    mero::ParameterSet set = ShelfSet();
    mero::WriteParameterSetFile(path.toStdString(),
                                mero::FormatParameterSet(mero::BuildParameterSetLines(set)));
    return path;
}

// Reaches into one device's report for result.parameters. A key that is not there gives an empty
// object, not a failure, so a probe that read nothing shows up as a wrong size or a wrong value in
// the caller's comparison.
QJsonObject Parameters(const QJsonObject& report)
{
    return Result(report).value(QStringLiteral("parameters")).toObject();
}

// The lines and control bytes a modem received after the first line that
// begins with prefix.
std::vector<Received> After(const mero::sim::SimModem& modem, const std::string& prefix)
{
    // One copy serves the search and both ends of the returned range. Calling received() again for
    // the end could give an iterator into another vector.
    const std::vector<Received> received = modem.received();
    for (std::size_t i = 0; i < received.size(); ++i) {
        // Control bytes are passed over, so only a command or text line can match. rfind with
        // position 0 tests the start of the line alone. The first match wins: a query sent twice
        // leaves its second sending in the tail.
        if (!received[i].control && received[i].bytes.rfind(prefix, 0) == 0)
            return {received.begin() + static_cast<std::ptrdiff_t>(i) + 1, received.end()};
    }
    // The result is also empty when the prefix never arrived. A caller for whom that matters has
    // to make sure first that the line was received, as the signal test does by waiting for "one".
    return {};
}

} // namespace

// Each test builds its own ModemShelf, starts the modems it needs, runs merocli against them and
// compares three things: the exit code, the two outputs, and what the modem received or holds
// afterwards. The class has no fields, so no test depends on another having run first.
class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void probeShowsEveryParameter();
    // Qt Test runs a slot once for each row that the slot of the same name with "_data" adds. The
    // names must stay paired, and each QFETCH must use the column's name and exact type, or the
    // run aborts.
    void everyQueryOfTheProbeMustBeAnswered_data();
    void everyQueryOfTheProbeMustBeAnswered();
    void applyToAStoringModem();
    void applyStopsAfterTheStoreWhenAGroupFails();
    void applyReportsEverySettersVerdict_data();
    void applyReportsEverySettersVerdict();
    void saveThenApplyMakesTwoModemsAlike();
    void severalDevicesSideBySide();
    void portNumbersFromTheConsolesSettings();
    void oneDeviceGivenTwiceIsRefused_data();
    void oneDeviceGivenTwiceIsRefused();
    void sendEndsWithTheModemsVerdict_data();
    void sendEndsWithTheModemsVerdict();
    void timeSetNowIsThisMomentInTheZone_data();
    void timeSetNowIsThisMomentInTheZone();
    void rawAnswerGivesTheStatus_data();
    void rawAnswerGivesTheStatus();
    void badInputIsRefusedBeforeAnythingIsSent_data();
    void badInputIsRefusedBeforeAnythingIsSent();
    void transcriptOfAProbeIsNotAParameterSet();
    void regularFileAsDeviceIsLeftAlone();
    void logHoldsEveryByteOfEveryDevice();
    void signalStopsASendAtItsPrompt_data();
    void signalStopsASendAtItsPrompt();
    void linksQtCoreAtMost();
};

// Runs the same probe twice, as text and as JSON, and expects 41 parameters both times. The text
// run leaves out --show-secrets and must mask the passwords; the JSON run gives it and must show
// what the modem stores.
void TestCli::probeShowsEveryParameter()
{
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    const CliRun text = RunCli({"-d", Device(modem), "probe"});
    QCOMPARE(text.exitCode, 0);
    const QStringList lines = text.outLines();
    // One line per parameter, and nothing else on standard output. A parameter added to the probe
    // changes this number and the one for the JSON object below.
    QCOMPARE(lines.size(), 41);
    QVERIFY(lines.contains(QStringLiteral("ALL.ModemName: VORN-SIM")));
    QVERIFY(lines.contains(QStringLiteral("EMail.PPPPassword: ********")));
    QVERIFY(lines.contains(QStringLiteral("TransMode.Password: ********")));
    QVERIFY(lines.contains(QStringLiteral("Misc.WaitForDialTone: on")));
    QVERIFY(text.err.isEmpty());

    const CliRun json = RunCli({"-d", Device(modem), "--json", "--show-secrets", "probe"});
    QCOMPARE(json.exitCode, 0);
    const std::vector<QJsonObject> objects = json.objects();
    QCOMPARE(objects.size(), std::size_t(1));
    QCOMPARE(objects[0].value(QStringLiteral("device")).toString(), Device(modem));
    QCOMPARE(objects[0].value(QStringLiteral("status")).toInt(), 0);
    const QJsonObject parameters = Parameters(objects[0]);
    QCOMPARE(parameters.size(), 41);
    // The expected password is read from the simulated modem itself, so the check holds whatever
    // value the simulation starts with.
    QCOMPARE(parameters.value(QStringLiteral("EMail.PPPPassword")).toString(),
             QString::fromStdString(modem.groupValue("EMail", "PPPPassword")));
    // The flag that text shows as "on" has to be a JSON boolean. Comparing against
    // QJsonValue(true) would fail for the string "on".
    QCOMPARE(parameters.value(QStringLiteral("Misc.WaitForDialTone")), QJsonValue(true));
}

// Each row names one line of the probe that gets the bad answer. A command that needs the probe's
// values ends with 1 for ERROR or 5 for no answer; one that needs none of them ends with 0, and
// goesOn is true.
void TestCli::everyQueryOfTheProbeMustBeAnswered_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("goesOn");
    // The enumerators travel through the table as plain ints, and the test turns them back with
    // LineAnswer(answer).
    const int error = int(LineAnswer::Error);
    const int none = int(LineAnswer::None);
    QTest::newRow("probe, ERROR") << QStringList{"probe"} << "AT+T MSN?" << error << 1 << false;
    // The "@" stands for the shelf's folder and is replaced in the test, because the folder does
    // not exist yet when the rows are made.
    QTest::newRow("save, no answer") << QStringList{"save", "@/saved.vnm"} << "AT+T REDIALDELAY?" << none << 5
                                     << false;
    QTest::newRow("apply, ERROR") << QStringList{"apply", "@/shelf.vnm"} << "AT+VORN=2" << error << 1
                                  << false;
    QTest::newRow("send, no answer") << QStringList{"send", "sms", "--text", "hi"} << "AT+T DIALRULES?"
                                     << none << 5 << false;
    // The dial rules go out as both flags, one of them as the probe read it.
    QTest::newRow("set dial-pulse, ERROR")
        << QStringList{"set", "dial-pulse", "on"} << "AT+T DIALRULES?" << error << 1 << false;
    // These use nothing the queries read.
    QTest::newRow("set speaker, ERROR")
        << QStringList{"set", "speaker", "max"} << "AT+T DIALRULES?" << error << 0 << true;
    // The query that fails is not the line raw sends, so raw's own "AT+T MSN?" is answered as
    // usual and the exit code stays 0.
    QTest::newRow("raw, ERROR") << QStringList{"raw", "AT+T MSN?"} << "AT+T SEND=?" << error << 0 << true;
}

// A command that works from the parameters the probe read goes no further
// when a query got ERROR or no answer: it names the query, sends nothing
// more and writes no file.
void TestCli::everyQueryOfTheProbeMustBeAnswered()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, query);
    QFETCH(int, answer);
    QFETCH(int, status);
    QFETCH(bool, goesOn);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    // add() leaves the modem unstarted, unlike started(), so the bad answer is in place before the
    // modem can take its first line.
    modem.setCommandAnswer(query.toStdString(), LineAnswer(answer));
    modem.start();
    // Written for every row, although only the "apply" row reads it; the others are not affected
    // by the file being there.
    WriteSet(shelf, QStringLiteral("shelf.vnm"));
    for (QString& argument : arguments)
        argument.replace(QLatin1Char('@'), shelf.dir.path());

    const CliRun run = RunCli(QStringList{"-d", Device(modem)} + arguments);
    QCOMPARE(run.exitCode, status);
    // The two outcomes are worded differently: ERROR names the query alone, a missing answer names
    // the device as well. Both must quote the query exactly as it was sent.
    const QString says =
        answer == int(LineAnswer::Error)
            ? QStringLiteral("the modem answered ERROR to \"%1\"").arg(query)
            : QStringLiteral("No response from modem on %1 to \"%2\"").arg(Device(modem), query);
    // A command that does not need the values must not even warn: its standard error has to be
    // empty although a query of the probe got ERROR.
    if (goesOn) {
        QVERIFY2(run.err.isEmpty(), run.err.constData());
    } else {
        QVERIFY2(QString::fromUtf8(run.err).contains(says), run.err.constData());
        QVERIFY2(run.err.contains("the probe did not read every parameter"), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }
    // This takes the dial rules query as the last line of the probe, so whatever follows it is the
    // command's own. An empty tail means the command sent nothing. If the probe ever ends with
    // another query, this prefix has to change with it.
    QCOMPARE(!After(modem, "AT+T DIALRULES?").empty(), goesOn);
    // Only the "save" row could create this file. For that row it shows that an incomplete probe
    // leaves no partial parameter set behind.
    QVERIFY(!QFileInfo::exists(shelf.path(QStringLiteral("saved.vnm"))));
}

// Checks apply from both sides: the steps the program reports, in their order, and then the values
// the modem really holds. The second half matters because a report of OK alone would not show that
// the right values went out.
void TestCli::applyToAStoringModem()
{
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    const QString set = WriteSet(shelf, QStringLiteral("shelf.vnm"));

    const CliRun run = RunCli({"-d", Device(modem), "--json", "apply", set});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonObject report = run.objects().at(0);
    // The load's four settings, seven groups, three settings, the read-back.
    QStringList steps;
    // Each step becomes "name: answer", the form the text output also uses, so one list comparison
    // covers the names, the answers, the order and the count: 4 load settings, 7 groups, 3
    // settings and 1 read-back make 15.
    for (const QJsonValue step : Result(report).value(QStringLiteral("steps")).toArray())
        steps << step[QStringLiteral("step")].toString() + ": " + step[QStringLiteral("answer")].toString();
    const QStringList expected = {
        "load Speaker: OK",    "load MSN: OK",      "load Answer: OK",        "load Redial: OK",
        "store ALL: OK",       "store SMS: OK",     "store Express: OK",      "store Fax: OK",
        "store EMail: OK",     "store POP3: OK",    "store TransMode: OK",    "set Verbose: OK",
        "set RedialDelay: OK", "set DialRules: OK", "read back: as the file",
    };
    QCOMPARE(steps, expected);
    // The array stays empty when the values read back are those of the file, which goes with the
    // last step's "as the file".
    QCOMPARE(Result(report).value(QStringLiteral("read_back")).toArray().size(), 0);

    // What the modem holds now, read by the modem's own side.
    QCOMPARE(modem.groupValue("ALL", "ModemName"), std::string("Shelf 7"));
    // Taken from the modem's store, not from the program's output, so a password can be compared
    // in full without --show-secrets.
    QCOMPARE(modem.groupValue("POP3", "Password"), std::string("p4"));
    QCOMPARE(modem.groupValue("TransMode", "Format"), std::string("8N1"));
    QCOMPARE(modem.setting("Speaker"), std::string("Max"));
    QCOMPARE(modem.setting("MSN"), std::string("777"));
    QCOMPARE(modem.setting("Answer"), std::string("Off"));
    QCOMPARE(modem.setting("RedialDelay"), std::string("120"));
    // Both dial flags travel in one value, which is why the list above has a single "set
    // DialRules" step for them.
    QCOMPARE(modem.setting("DialRules"), std::string("Pulse,NoWaitForDialTone"));
}

// A refused group does not break off the store: the groups after it are still sent. What is
// dropped is everything that would follow the store, the three settings and the read-back, and the
// run ends with 1.
void TestCli::applyStopsAfterTheStoreWhenAGroupFails()
{
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    // ERROR comes in answer to the Fax group's SEND line, where otherwise a prompt would come. The
    // other groups keep their normal answers.
    modem.setSendAnswer("Fax", SendAnswer::Error);
    const QString set = WriteSet(shelf, QStringLiteral("shelf.vnm"));

    const CliRun run = RunCli({"-d", Device(modem), "apply", set});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.outLines().contains(QStringLiteral("store Fax: ERROR")));
    QVERIFY(run.outLines().contains(QStringLiteral("store TransMode: OK")));
    QVERIFY2(run.err.contains("did not confirm every group"), run.err.constData());

    // After the refused group only what the store sequence sends itself: the
    // end byte, the three groups left, each with its end byte; no setting,
    // no query.
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, "\x1a"}, {false, "AT+T SEND=\"EMail;"},     {true, "\x1a"}, {false, "AT+T SEND=\"POP3;"},
        {true, "\x1b"}, {false, "AT+T SEND=\"TransMode;"}, {true, "\x1a"},
    };
    // The program can have exited before the modem's side has taken in the last bytes, so the test
    // polls for up to 3 seconds. The condition is "at least", and the exact count is checked on a
    // fresh copy below, so that a byte too many fails there.
    QTRY_VERIFY_WITH_TIMEOUT(After(modem, "AT+T SEND=\"Fax;").size() >= expected.size(), 3000);
    const std::vector<Received> after = After(modem, "AT+T SEND=\"Fax;");
    QCOMPARE(after.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The first member of each pair tells a control byte from a line. POP3 is the one group
        // here that ends with ESC (0x1b); Fax, EMail and TransMode end with Ctrl-Z (0x1a).
        QCOMPARE(after[i].control, expected[i].first);
        // Only the start of the line is compared, up to the group's name and semicolon, because
        // the values that follow are not what this test is about.
        QVERIFY2(after[i].bytes.rfind(expected[i].second, 0) == 0, after[i].bytes.c_str());
    }
}

// The step names in the first two columns are keys of the command map in the test. A row with a
// step that is not in that map makes its at() throw, so a new step needs an entry there too.
void TestCli::applyReportsEverySettersVerdict_data()
{
    QTest::addColumn<QString>("refused");    // the step whose command gets ERROR
    QTest::addColumn<QString>("unanswered"); // the step whose command gets no answer
    QTest::addColumn<bool>("noVerdicts");    // no group gets its final answer
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("shows");
    QTest::newRow("a setting of the load refused")
        << "load Speaker" << QString() << false << 1
        << QStringList{"load Speaker: ERROR", "store TransMode: OK", "set DialRules: OK"};
    QTest::newRow("a Misc setting unanswered")
        << QString() << "set RedialDelay" << false << 5
        << QStringList{"load Speaker: OK", "set RedialDelay: no answer", "set DialRules: OK"};
    // The refused step counts as 1 and the unanswered one as 5, and the run ends with the higher,
    // 5. RedialDelay comes after both and must still be sent and answered.
    QTest::newRow("no answer outweighs ERROR")
        << "load MSN"
        << "set Verbose" << false << 5
        << QStringList{"load MSN: ERROR", "set Verbose: no answer", "set RedialDelay: OK"};
    // With no final answer for any group, the run still goes through all of them, from ALL to
    // TransMode, but no setting follows. Here the status is 5, whereas a group refused with ERROR
    // gives 1.
    QTest::newRow("no group's final answer")
        << QString() << QString() << true << 5
        << QStringList{"store ALL: no answer", "store TransMode: no answer"};
}

// Every setter apply sends shows its verdict; ERROR gives 1, no answer 5,
// the highest wins, and the course goes on as the window's does.
void TestCli::applyReportsEverySettersVerdict()
{
    QFETCH(QString, refused);
    QFETCH(QString, unanswered);
    QFETCH(bool, noVerdicts);
    QFETCH(int, status);
    QFETCH(QStringList, shows);
    // The same set that WriteSet puts in the file. Building the commands from it gives exactly the
    // lines the program will send, which the simulated modem needs to match its special answers.
    mero::ParameterSet set = ShelfSet();
    const std::map<QString, std::string> commands = {
        {"load Speaker", mero::BuildSpeakerCommand(set)},
        {"load MSN", mero::BuildMsnCommand(set)},
        {"set Verbose", mero::BuildMiscSettingCommand(set, mero::msVerbose)},
        {"set RedialDelay", mero::BuildMiscSettingCommand(set, mero::msRedialDelay)},
    };
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    if (!refused.isEmpty())
        modem.setCommandAnswer(commands.at(refused), LineAnswer::Error);
    if (!unanswered.isEmpty())
        modem.setCommandAnswer(commands.at(unanswered), LineAnswer::None);
    // This applies to every group, not to one: the modem takes each group's lines but never sends
    // the OK or ERROR that would close it.
    if (noVerdicts)
        modem.setVerdict(Verdict::Never);
    modem.start();
    const QString file = WriteSet(shelf, QStringLiteral("shelf.vnm"));

    // A modem that never answers needs no wait to show it.
    const CliRun run = RunCli({"-d", Device(modem), "--wait", noVerdicts ? "0" : "1", "apply", file});
    QCOMPARE(run.exitCode, status);
    const QStringList lines = run.outLines();
    // The named lines have to be there, but others may be too. On a failure the whole output is
    // printed, so the missing step can be seen among its neighbours.
    for (const QString& line : shows)
        QVERIFY2(lines.contains(line), qPrintable(line + " not in:\n" + lines.join(QLatin1Char('\n'))));
    const QString err = QString::fromUtf8(run.err);
    if (!refused.isEmpty())
        QVERIFY2(err.contains(QStringLiteral("the modem answered ERROR to \"%1\"")
                                  .arg(QString::fromStdString(commands.at(refused)))),
                 run.err.constData());
    if (!unanswered.isEmpty())
        QVERIFY2(err.contains(QStringLiteral("No response from modem on %1 to \"%2\"")
                                  .arg(Device(modem), QString::fromStdString(commands.at(unanswered)))),
                 run.err.constData());
    // The read-back runs after the settings, not after a group left unconfirmed.
    const std::vector<Received> received = modem.received();
    const auto queried = std::count_if(received.begin(), received.end(),
                                       [](const Received& item) { return item.bytes == "AT+T DIALRULES?"; });
    // The probe asks for the dial rules once and the read-back asks again, which makes 2. When the
    // groups stay unconfirmed the run ends before the read-back, and only the probe's query is
    // counted.
    QCOMPARE(queried, noVerdicts ? 1 : 2);
}

// Carries the settings of one modem to another through a file and then probes both in one call.
// The two results must agree in every parameter, not only in those set here.
void TestCli::saveThenApplyMakesTwoModemsAlike()
{
    ModemShelf shelf;
    mero::sim::SimModem& first = shelf.add(QStringLiteral("first"));
    // These values are given to the first modem alone, and before it starts, so the second can
    // come to hold them only by way of the file.
    first.setGroup("ALL", {{"DialPrefix", "7"}, {"ModemName", "Alpha"}, {"ModemNumber", "0201"}});
    first.setGroup("Fax", {{"Dial", "0202"}});
    first.setSetting("Speaker", "Min");
    first.setSetting("MSN", "42");
    first.setSetting("Redial", "8");
    first.start();
    mero::sim::SimModem& second = shelf.started(QStringLiteral("second"));
    const QString set = shelf.path(QStringLiteral("carried.vnm"));

    const CliRun save = RunCli({"-d", Device(first), "save", set});
    QVERIFY2(save.exitCode == 0, save.err.constData());
    // The path is all that save prints on standard output, so a script can take the output as the
    // name of the file.
    QCOMPARE(save.outLines(), QStringList{set});
    // Masks out the read bits of group and others and expects none of them. The file carries the
    // passwords of the groups in plain text, so only its owner may read it.
    QCOMPARE(QFileInfo(set).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const CliRun apply = RunCli({"-d", Device(second), "apply", set});
    QVERIFY2(apply.exitCode == 0, apply.err.constData());

    // Here --show-secrets is part of the check: without it each password would come out as the
    // same row of asterisks, and two different passwords would compare as equal.
    const CliRun both =
        RunCli({"-d", Device(first), "-d", Device(second), "--json", "--show-secrets", "probe"});
    QCOMPARE(both.exitCode, 0);
    const std::vector<QJsonObject> objects = both.objects();
    QCOMPARE(objects.size(), std::size_t(2));
    QCOMPARE(Parameters(objects[0]), Parameters(objects[1]));
    // Equality alone would also hold if both modems had ended up with some other common values.
    // This shows that what they share is what the first one was given.
    QCOMPARE(Parameters(objects[0]).value(QStringLiteral("ALL.ModemName")).toString(),
             QStringLiteral("Alpha"));
}

// Puts three outcomes into one call: a modem that answers, a path where nothing exists and a modem
// that stays silent. A failing device must not keep the others from being served or reported.
void TestCli::severalDevicesSideBySide()
{
    ModemShelf shelf;
    mero::sim::SimModem& answering = shelf.started(QStringLiteral("answering"));
    mero::sim::SimModem& silent = shelf.add(QStringLiteral("silent"));
    silent.setFault(Fault::Silent);
    silent.start();
    const QString missing = shelf.path(QStringLiteral("missing"));
    const QStringList devices = {"-d", Device(answering), "-d", missing, "-d", Device(silent)};

    const CliRun json = RunCli(devices + QStringList{"--json", "time", "get"});
    // The devices end with 0, 3 and 4, and the call as a whole with the highest of them, 4.
    QCOMPARE(json.exitCode, 4);
    // Keyed by device, so the comparison does not depend on the order in which the reports come
    // out.
    std::map<QString, int> statuses;
    for (const QJsonObject& object : json.objects())
        statuses[object.value(QStringLiteral("device")).toString()] =
            object.value(QStringLiteral("status")).toInt();
    const std::map<QString, int> expected = {{Device(answering), 0}, {missing, 3}, {Device(silent), 4}};
    QCOMPARE(statuses, expected);

    // Text: every line starts with its device, on both outputs.
    const CliRun text = RunCli(devices + QStringList{"time", "get"});
    QCOMPARE(text.exitCode, 4);
    // Only the device that answered has a line on standard output; the two that failed appear on
    // standard error alone.
    QCOMPARE(text.outLines(), QStringList{Device(answering) + QStringLiteral(": ") +
                                          QString::fromStdString(answering.setting("Time"))});
    const QStringList messages = QString::fromUtf8(text.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // arg() replaces every "%1", so the path is filled in twice: as the prefix that names the
    // device and inside the message.
    QVERIFY(messages.contains(QStringLiteral("merocli: %1: can not open %1").arg(missing)));
    QVERIFY(
        messages.contains(QStringLiteral("merocli: %1: No response from modem on %1").arg(Device(silent))));
    // Catches any further message without a device in front, and any message that blames the modem
    // that answered.
    for (const QString& line : messages)
        QVERIFY2(line.startsWith(QStringLiteral("merocli: %1: ").arg(missing)) ||
                     line.startsWith(QStringLiteral("merocli: %1: ").arg(Device(silent))),
                 qPrintable(line));
}

// -p N takes the device the console binds to COM N, and no -d or -p the
// port the console used last; the settings are read and left as they were.
void TestCli::portNumbersFromTheConsolesSettings()
{
    // XDG_CONFIG_HOME points the program at a folder made for this test, so it finds this settings
    // file and not the one of the user who runs the tests.
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("Vorn/VornExtAt.conf"));
    {
        // The block matters: QSettings writes its file at the latest when it is destroyed, and the
        // bytes are read right after the closing brace.
        QSettings settings(file, QSettings::IniFormat);
        // The stored number counts from 0 while the ports count from 1: 2 means COM3. That is why
        // the call without -p below has to reach the same modem as the one with "-p 3".
        settings.setValue(QStringLiteral("Com"), 2);
        settings.setValue(QStringLiteral("Baudrate"), 12);
        settings.setValue(QStringLiteral("Ports/COM3"), Device(modem));
        settings.setValue(QStringLiteral("Ports/COM4"), shelf.path(QStringLiteral("unplugged")));
    }
    QFile before(file);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // Kept byte for byte, to show at the end that the program neither changed a value nor rewrote
    // the file in another order.
    const QByteArray stored = before.readAll();
    QProcessEnvironment environment = CliEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    // The empty list is the call with neither -d nor -p, which has to fall back to the port in
    // "Com". Both calls must report the device's path, not the port number.
    for (const QStringList& where : {QStringList{"-p", "3"}, QStringList()}) {
        const CliRun run = RunCli(where + QStringList{"--json", "time", "get"}, {}, environment);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.objects().at(0).value(QStringLiteral("device")).toString(), Device(modem));
    }
    // COM4 is bound to a device that is not there.
    const CliRun missing = RunCli({"-p", "4", "probe"}, {}, environment);
    QCOMPARE(missing.exitCode, 3);
    // The message gives both names, the port the user typed and the path it is bound to, since the
    // binding may be what is wrong.
    QVERIFY2(
        missing.err.contains(
            QStringLiteral("can not open COM4 (%1)").arg(shelf.path(QStringLiteral("unplugged"))).toUtf8()),
        missing.err.constData());

    QFile after(file);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), stored);
}

void TestCli::oneDeviceGivenTwiceIsRefused_data()
{
    // @link: the modem's link, @device: the device it points to, @: the folder.
    QTest::addColumn<QStringList>("where");
    QTest::addColumn<QString>("says");
    QTest::newRow("the same path") << QStringList{"-d", "@link", "-d", "@link"} << "\"@link\" is given twice";
    // Two different paths that lead to one device. Comparing the texts would not find this, so the
    // link has to be followed.
    QTest::newRow("a link and its device")
        << QStringList{"-d", "@link", "-d", "@device"} << "the device @link is given twice, also as @device";
    // Nothing exists at this path, so there is no device to compare. The two spellings still have
    // to be recognised as one path, and the message shows both.
    QTest::newRow("a missing device, spelt twice") << QStringList{"-d", "@/gone", "-d", "@/./gone"}
                                                   << "the device @/gone is given twice, also as @/./gone";
    QTest::newRow("a port bound to a device given")
        << QStringList{"-d", "@device", "-p", "3"}
        << "the device @device is given twice, also as @link (a port number is bound to it)";
}

// Two names of one device would have the second find it in use by the
// first: the call is refused before any device is opened.
void TestCli::oneDeviceGivenTwiceIsRefused()
{
    QFETCH(QStringList, where);
    QFETCH(QString, says);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    // The order of the replacements matters. With the bare "@" first, "@link" would turn into the
    // folder's path followed by "link" and the longer names would never be found. The parameter is
    // taken by value because replace() changes the string in place.
    const auto place = [&](QString text) {
        return text.replace(QStringLiteral("@link"), Device(modem))
            .replace(QStringLiteral("@device"), QString::fromStdString(modem.slavePath()))
            .replace(QLatin1Char('@'), shelf.dir.path());
    };
    for (QString& argument : where)
        argument = place(argument);
    QTemporaryDir config;
    // The QSettings object is a temporary that is destroyed at the end of this statement, so the
    // binding is in the file before the program starts.
    QSettings(config.filePath(QStringLiteral("Vorn/VornExtAt.conf")), QSettings::IniFormat)
        .setValue(QStringLiteral("Ports/COM3"), Device(modem));
    QProcessEnvironment environment = CliEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    const CliRun run = RunCli(where + QStringList{"probe"}, {}, environment);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(place(says)), run.err.constData());
    QVERIFY2(run.err.contains("usage: merocli"), run.err.constData());
    QVERIFY(run.out.isEmpty());
    // That nothing arrives cannot be waited for as a condition, so a byte sent by mistake gets 50
    // ms to reach the modem before the wire is checked.
    QTest::qWait(50);
    QCOMPARE(Wire(modem), QByteArray());
    // No lock file may be left in the folder, in line with a call that is refused before it opens
    // a device.
    QCOMPARE(QDir(ScratchLockFolder()).entryList(QDir::Files), QStringList());
}

// The verdict is the modem's answer after the whole message; prompted tells whether it accepts the
// SEND command in the first place. The two are separate columns because each of them can make the
// send fail.
void TestCli::sendEndsWithTheModemsVerdict_data()
{
    QTest::addColumn<int>("verdict");
    QTest::addColumn<bool>("prompted");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("OK") << int(Verdict::Ok) << true << QStringList() << 0 << QString();
    QTest::newRow("ERROR") << int(Verdict::Error) << true << QStringList() << 1
                           << QStringLiteral("the modem answered ERROR");
    // A single send without a verdict ends with 1, unlike apply, where groups without their final
    // answer give 5. The short --wait keeps the row from taking long and appears in the message as
    // "1 s".
    QTest::newRow("no verdict within --wait") << int(Verdict::Never) << true << QStringList{"--wait", "1"}
                                              << 1 << QStringLiteral("no final verdict within 1 s");
    // ERROR where the prompt should come: reported at once, nothing more sent.
    QTest::newRow("no prompt") << int(Verdict::Ok) << false << QStringList() << 1
                               << QStringLiteral("the modem answered ERROR to the SEND command");
}

void TestCli::sendEndsWithTheModemsVerdict()
{
    QFETCH(int, verdict);
    QFETCH(bool, prompted);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, says);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    modem.setVerdict(Verdict(verdict));
    // The ERROR takes the place of the prompt, so the message text is never sent and the verdict
    // set above does not come into play.
    if (!prompted)
        modem.setSendAnswer("SMS", SendAnswer::Error);
    modem.start();

    const CliRun run = RunCli(QStringList{"-d", Device(modem), "send", "sms", "--text", "hello"} + options);
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QString::fromUtf8(run.err).contains(says), run.err.constData());
    // The text and its end byte went out only after a prompt.
    QCOMPARE(Wire(modem).contains("hello\r\x1a"), prompted);
}

// The rows differ in where the zone comes from. An option wins over the modem's own zone; without
// one, the modem's is used. A zone the user got wrong gives 2, a zone the modem reported that
// cannot be used gives 1.
void TestCli::timeSetNowIsThisMomentInTheZone_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("modemZone");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("sentZone"); // empty: nothing is set
    QTest::addColumn<QString>("says");
    // The two zones differ on purpose: if the program took the modem's "-0330" in spite of the
    // option, the last field sent would show it.
    QTest::newRow("--zone") << QStringList{"--zone", "+0530"} << "-0330" << 0 << "+0530" << QString();
    QTest::newRow("the modem's zone") << QStringList() << "-0330" << 0 << "-0330" << QString();
    QTest::newRow("a modem's zone that is no offset")
        << QStringList() << "CET" << 1 << QString() << "the modem reported the time zone \"CET\"";
    QTest::newRow("--zone not in the list") << QStringList{"--zone", "+0545"} << "+0100" << 2 << QString()
                                            << "\"+0545\" is not a time zone of the Set Time dialog's list: "
                                               "-1200, -1100";
    QTest::newRow("--zone in another form")
        << QStringList{"--zone", "+01:00"} << "+0100" << 2 << QString() << "is not a time zone";
}

// --now gives the modem this moment as a clock in the zone reads it: what
// went out, read in that zone, lies between the moments before and after the
// run.
void TestCli::timeSetNowIsThisMomentInTheZone()
{
    QFETCH(QStringList, options);
    QFETCH(QString, modemZone);
    QFETCH(int, status);
    QFETCH(QString, sentZone);
    QFETCH(QString, says);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    // A fixed time in the past, with the row's zone as its last field. It is what the program
    // reads as the modem's zone, and what must still be there when the call is refused.
    const std::string before = "2026/01/02,03:04:05," + modemZone.toStdString();
    modem.setSetting("Time", before);
    modem.start();
    QProcessEnvironment environment = CliEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // The computer's own zone is none of the rows'.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("MST7"));

    // The modem's time has whole seconds only, so the window is widened by one second at each end.
    // A run begun at 12:00:00.7 may send 12:00:00, which would lie before the start without this
    // margin.
    const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-1);
    const CliRun run =
        RunCli(QStringList{"-d", Device(modem), "time", "set", "--now"} + options, {}, environment);
    const QDateTime to = QDateTime::currentDateTimeUtc().addSecs(1);
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QString::fromUtf8(run.err).contains(says), run.err.constData());
    // The refused rows end here: the modem must still hold exactly the time it was given, so no
    // part of a new one went out.
    if (sentZone.isEmpty()) {
        QCOMPARE(modem.setting("Time"), before);
        return;
    }
    const QString sent = QString::fromStdString(modem.setting("Time"));
    // The program prints the time it has set, and that must be the same text the modem now stores,
    // zone included.
    QCOMPARE(run.outLines(), QStringList{sent});
    const QStringList fields = sent.split(QLatin1Char(','));
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[2], sentZone);
    // The zone as seconds east of UTC, as QDateTime takes it: "+0530" is 5 * 3600 + 30 * 60 =
    // 19800, and "-0330" is -12600.
    const std::optional<int> offset = mero::ZoneOffsetSeconds(sentZone);
    QVERIFY(offset);
    const QDateTime moment(QDate::fromString(fields[0], QStringLiteral("yyyy/MM/dd")),
                           QTime::fromString(fields[1], QStringLiteral("HH:mm:ss")), Qt::OffsetFromUTC,
                           *offset);
    QVERIFY2(moment.isValid(), qPrintable(sent));
    // QDateTime compares moments, not clock faces, so the UTC bounds and a time with its own
    // offset can be compared directly. A clock time sent for the wrong zone would be off by hours
    // and fall outside.
    QVERIFY2(from <= moment && moment <= to,
             qPrintable(sent + " is not between " + from.toString(Qt::ISODate) + " and " +
                        to.toString(Qt::ISODate)));
}

// The modem's lines are passed on to standard output as they came, the final OK or ERROR included,
// and the exit code repeats that final answer as 0 or 1. No answer gives 5 and prints nothing.
void TestCli::rawAnswerGivesTheStatus_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("OK") << QStringLiteral("AT+T MSN?") << 0 << QStringList{"+T MSN: \"12345\"", "OK"};
    QTest::newRow("ERROR") << QStringLiteral("AT+T NOSUCH") << 1 << QStringList{"ERROR"};
    // An empty line, the terminator alone, gets no answer at all.
    QTest::newRow("no answer") << QString() << 5 << QStringList();
}

void TestCli::rawAnswerGivesTheStatus()
{
    QFETCH(QString, line);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    const CliRun run = RunCli({"-d", Device(modem), "raw", line});
    QCOMPARE(run.exitCode, status);
    QCOMPARE(run.outLines(), lines);
}

// Every row ends with 2. The last column separates a mistake on the command line, which also
// brings the usage text, from a fault in a file that the command line names correctly, which does
// not.
void TestCli::badInputIsRefusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("usage"); // the command line is wrong, not a file it names

    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2
                                     << QStringLiteral("unknown command \"frobnicate\"") << true;
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "probe"} << 2
                                    << QStringLiteral("unknown option 'frobnicate'") << true;
    QTest::newRow("another command's option")
        << QStringList{"--to", "0160", "probe"} << 2
        << QStringLiteral("option --to does not apply to \"probe\"") << true;
    QTest::newRow("missing FILE") << QStringList{"apply", "@/missing.vnm"} << 2
                                  << QStringLiteral("No such file or directory") << false;
    // The limit is 1024 * 1024 = 1048576 bytes, and the test makes the file one byte longer.
    QTest::newRow("FILE over 1 MiB") << QStringList{"apply", "@/large.vnm"} << 2
                                     << QStringLiteral("a parameter set holds at most 1048576") << false;
    QTest::newRow("FILE that is not a parameter set")
        << QStringList{"apply", "@/notes.txt"} << 2 << QStringLiteral("is not a parameter set") << false;
    QTest::newRow("FILE is a folder")
        << QStringList{"apply", "@"} << 2 << QStringLiteral("not a regular file") << false;
    QTest::newRow("save onto a read-only file") << QStringList{"save", "@/read-only.vnm"} << 2
                                                << QStringLiteral("read-only.vnm cannot be written") << false;
    // Opening a named pipe for writing normally waits until someone reads from it, so the kind of
    // file has to be found out before that, or the program would hang here.
    QTest::newRow("save onto a named pipe")
        << QStringList{"save", "@/pipe"} << 2 << QStringLiteral("pipe cannot be written: not a regular file")
        << false;
    QTest::newRow("save into no folder")
        << QStringList{"save", "@/no/such.vnm"} << 2 << QStringLiteral("there is no folder") << false;
    // An argument that starts with a dash could be taken for an option. It has to reach the
    // command as its value, so that the message can speak of a message number.
    QTest::newRow("negative message number") << QStringList{"messages", "read", "-1"} << 2
                                             << QStringLiteral("\"-1\" is not a message number") << true;
    QTest::newRow("character outside code page 1252")
        << QStringList{"send", "sms", "--text", QStringLiteral("done \u2713")} << 2
        << QStringLiteral("(U+2713)") << true;
    // One character over the limit of 160, so a limit that is off by one is noticed. The raw line
    // of 256 characters against 255 further down does the same.
    QTest::newRow("SMS over 160 characters")
        << QStringList{"send", "sms", "--text", QString(161, QLatin1Char('x'))} << 2
        << QStringLiteral("an SMS holds at most 160") << true;
    // Sent as it stands, the part after the line break would reach the modem as a command line of
    // its own, here one that deletes a message.
    QTest::newRow("line break in a field")
        << QStringList{"send", "fax", "--dial", "0301\nAT+T DELETE=1", "--text", "x"} << 2
        << QStringLiteral("--dial holds a line break") << true;
    QTest::newRow("256-character raw line") << QStringList{"raw", QString(256, QLatin1Char('A'))} << 2
                                            << QStringLiteral("the modem takes at most 255") << true;
    QTest::newRow("speed the link does not take")
        << QStringList{"--speed", "12345", "probe"} << 2
        << QStringLiteral("--speed \"12345\" is not one of 110,") << true;
    QTest::newRow("port 9") << QStringList{"--port", "9", "probe"} << 2
                            << QStringLiteral("is not a number from 1 to 8") << true;
    QTest::newRow("message number") << QStringList{"messages", "read", "x1"} << 2
                                    << QStringLiteral("message number \"x1\" is not a number") << true;
    QTest::newRow("choice not in the list") << QStringList{"send", "transmode", "--parity", "mark"} << 2
                                            << QStringLiteral("is not one of none, even, odd") << true;
    QTest::newRow("setting without a value")
        << QStringList{"set", "speaker"} << 2 << QStringLiteral("needs a VALUE") << true;
    QTest::newRow("transcript file that cannot be opened")
        << QStringList{"--log", "@/no/such/folder/session.log", "probe"} << 2
        << QStringLiteral("--log: the transcript file cannot be opened") << false;
    QTest::newRow("time zone") << QStringList{"time", "set", "--now", "--zone", "0100"} << 2
                               << QStringLiteral("is not a time zone") << true;

    // Control characters that would end or break the dialogue, wherever a
    // text goes to the modem but the raw line.
    const QString controlRefusal = QStringLiteral(
        ") cannot be sent to the modem: a control character would end or break the dialogue with it.");
    // The literal is split because a hexadecimal escape takes in every hex digit that follows:
    // "\x1a01" would be read as one character, not as Ctrl-Z followed by "01".
    QTest::newRow("Ctrl-Z in a field")
        << QStringList{"send",
                       "fax",
                       "--dial",
                       "03\x1a"
                       "01",
                       "--text",
                       "x"}
        << 2 << QStringLiteral(u"--dial: The character \"\u241a\" (U+001A") + controlRefusal << true;
    QTest::newRow("ESC in the subject")
        << QStringList{"send", "fax", "--subject", "a\x1b", "--text", "x"} << 2
        << QStringLiteral(u"--subject: The character \"\u241b\" (U+001B") << true;
    QTest::newRow("DEL in the message text") << QStringList{"send", "sms", "--text", "a\x7f"} << 2
                                             << QStringLiteral("the message text: The character") << true;
    // The same character as in the field above, but inside a file: it is refused just the same,
    // only without the usage text.
    QTest::newRow("Ctrl-Z in a message file")
        << QStringList{"send", "fax", "--file", "@/ctrl-z.txt"} << 2 << QStringLiteral("(U+001A)") << false;
    QTest::newRow("control character in a password file")
        << QStringList{"send", "pop3", "--password-file", "@/ctrl.pw"} << 2
        << QStringLiteral("--password-file: The character") << false;
    QTest::newRow("control character in a setting")
        << QStringList{"set", "msn", "1\x03"} << 2 << QStringLiteral("(U+0003)") << true;
    QTest::newRow("ESC in a parameter set")
        << QStringList{"apply", "@/esc.vnm"} << 2
        << QStringLiteral("Misc.MSN in \"@/esc.vnm\": The character") << false;

    // Digits and choices as the window's controls take them.
    QTest::newRow("SMS number with other than digits")
        << QStringList{"send", "sms", "--to", "+49 170", "--text", "x"} << 2
        << QStringLiteral("--to takes only the digits 0 to 9, not \"+49 170\"") << true;
    QTest::newRow("SMS type not offered")
        << QStringList{"send", "sms", "--type", "GSM", "--text", "x"} << 2
        << QStringLiteral("--type \"GSM\" is not one of auto, PSTN") << true;
    QTest::newRow("speaker not offered")
        << QStringList{"set", "speaker", "loud"} << 2
        << QStringLiteral("\"loud\" is not one of Off, Min, Middle, Max") << true;
    QTest::newRow("redial beyond the list")
        << QStringList{"set", "redial", "10"} << 2 << QStringLiteral("is not one of 0, 1, 2,") << true;
    QTest::newRow("flag with a value")
        << QStringList{"send", "email", "--pop3-before-smtp=yes", "--text", "x"} << 2
        << QStringLiteral("--pop3-before-smtp") << true;
    QTest::newRow("dial pulse neither on nor off") << QStringList{"set", "dial-pulse", "yes"} << 2
                                                   << QStringLiteral("takes on or off, not \"yes\"") << true;

    // What would end a quoted value or start another pair.
    QTest::newRow("double quote in a pair value")
        << QStringList{"send", "express", "--from", "a\"b", "--text", "x"} << 2
        << QStringLiteral("--from holds a double quote") << true;
    // The "@" in this value is replaced by the folder's path like any other, which does no harm:
    // the semicolon that the row is about stays in place.
    QTest::newRow("semicolon in a pair value")
        << QStringList{"send", "email", "--to", "a@example.org; Flags:PbS", "--text", "x"} << 2
        << QStringLiteral("--to holds a semicolon") << true;
    QTest::newRow("semicolon in TransMode's pairs")
        << QStringList{"send", "transmode", "--keep", "0;Enabled:On"} << 2
        << QStringLiteral("--keep holds a semicolon") << true;
    // A value read from a file goes into the same pairs as one typed on the command line, so the
    // same characters are refused. The message names the option that gave the file.
    QTest::newRow("semicolon in a password file")
        << QStringList{"send", "email", "--ppp-password-file", "@/semicolon.pw", "--text", "x"} << 2
        << QStringLiteral("--ppp-password-file holds a semicolon") << false;
    QTest::newRow("double quote in a setter's value")
        << QStringList{"set", "msn", "1\"2"} << 2 << QStringLiteral("set msn holds a double quote") << true;
    QTest::newRow("double quote in a parameter set")
        << QStringList{"apply", "@/quote.vnm"} << 2
        << QStringLiteral("ALL.DialPrefix in \"@/quote.vnm\" holds a double quote") << false;

    // A message text that is no regular file, or nothing.
    QTest::newRow("message file is a named pipe")
        << QStringList{"send", "fax", "--file", "@/pipe"} << 2
        << QStringLiteral("--file \"@/pipe\" is not a regular file") << false;
    QTest::newRow("message file is a device") << QStringList{"send", "fax", "--file", "/dev/null"} << 2
                                              << QStringLiteral("is not a regular file") << false;
    QTest::newRow("message file is a folder")
        << QStringList{"send", "fax", "--file", "@"} << 2 << QStringLiteral("is a folder") << false;
    QTest::newRow("empty message file") << QStringList{"send", "fax", "--file", "@/empty.txt"} << 2
                                        << QStringLiteral("is empty: there is no message text") << false;
    // With neither --text nor --file the message is taken from standard input, and nothing comes
    // from there. No file is named, so this counts as a mistake on the command line.
    QTest::newRow("empty standard input")
        << QStringList{"send", "express"} << 2 << QStringLiteral("standard input is empty") << true;
}

// Each row gets the full set of prepared files, whether it uses them or not, and is then run
// twice, with text output and with -j. The modem is up and ready in both runs, so a silent wire
// means that the program held back.
void TestCli::badInputIsRefusedBeforeAnythingIsSent()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(bool, usage);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    QFile large(shelf.path(QStringLiteral("large.vnm")));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // Sets the length without writing any content: 1048577 bytes, one more than the limit.
    QVERIFY(large.resize(1024 * 1024 + 1));
    large.close();
    // Each file is closed when the lambda returns, so its bytes are on disk before the program
    // starts. QVERIFY and QCOMPARE return only from the lambda here; the failure is still recorded
    // for the test.
    auto write = [&shelf](const char* name, const QByteArray& bytes) {
        QFile file(shelf.path(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    write("notes.txt", "shopping: bread, milk\n");
    write("ctrl-z.txt", "first\r\nsecond \x1a\r\n");
    write("ctrl.pw", "p\x1bw\n");
    write("semicolon.pw", "p;w\n");
    write("empty.txt", {});
    write("read-only.vnm", "kept");
    // Has to come after the file is written: with read permission alone, the helper could not open
    // it for writing.
    QVERIFY(QFile::setPermissions(shelf.path(QStringLiteral("read-only.vnm")), QFile::ReadOwner));
    // This set and the next go through the regular formatting with a single bad value each, so the
    // file is a proper parameter set in every other way and the refusal must come from that value.
    mero::ParameterSet quoted = ShelfSet();
    quoted.All.DialPrefix = "0\"1";
    write("quote.vnm",
          QByteArray::fromStdString(mero::FormatParameterSet(mero::BuildParameterSetLines(quoted))));
    mero::ParameterSet escaped = ShelfSet();
    escaped.Misc.MSN = "77\x1b";
    write("esc.vnm",
          QByteArray::fromStdString(mero::FormatParameterSet(mero::BuildParameterSetLines(escaped))));
    QCOMPARE(::mkfifo(shelf.path(QStringLiteral("pipe")).toLocal8Bit().constData(), 0600), 0);
    // The same replacement is made in the arguments and in the expected message, so a row can
    // write a path as "@/name" in both.
    for (QString& argument : arguments)
        argument.replace(QLatin1Char('@'), shelf.dir.path());
    says.replace(QLatin1Char('@'), shelf.dir.path());

    const CliRun run = RunCli(QStringList{"-d", Device(modem)} + arguments);
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QString::fromUtf8(run.err).contains(says), run.err.constData());
    // Compared in both directions: the usage text must appear when the command line is wrong, and
    // must stay away when a file is at fault.
    QCOMPARE(run.err.contains("usage: merocli"), usage);
    QVERIFY(!usage || run.err.contains("--wait SECONDS"));
    QVERIFY(run.out.isEmpty());

    // With -j the same refusal is also a report on standard output.
    const CliRun json = RunCli(QStringList{"-j", "-d", Device(modem)} + arguments);
    QCOMPARE(json.exitCode, status);
    // There is one report for the whole call, not one per device, because the refusal comes before
    // any device is dealt with. That is also why its device and its result are null.
    QCOMPARE(json.objects().size(), std::size_t(1));
    const QJsonObject report = json.objects().front();
    QCOMPARE(report.value(QStringLiteral("schema")).toInt(), 1);
    QCOMPARE(report.value(QStringLiteral("status")).toInt(), status);
    QVERIFY(report.value(QStringLiteral("device")).isNull());
    QVERIFY(report.value(QStringLiteral("result")).isNull());
    const QString message =
        report.value(QStringLiteral("errors")).toArray().at(0)[QStringLiteral("message")].toString();
    QVERIFY2(message.contains(says), qPrintable(message));
    QTest::qWait(50);
    QCOMPARE(Wire(modem), QByteArray());
    // The file still has the 4 bytes of "kept", so the attempt to save onto it did not empty it
    // before failing.
    QVERIFY(QFile(shelf.path(QStringLiteral("read-only.vnm"))).size() == 4);
}

// A transcript of a probe holds the modem's answers to every setting and
// group, each behind its time and direction: "apply" refuses it like any
// other file that is not a parameter set, before anything is sent.
void TestCli::transcriptOfAProbeIsNotAParameterSet()
{
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.started(QStringLiteral("modem"));
    const QString log = shelf.path(QStringLiteral("probe.txt"));
    const CliRun probe = RunCli({"-d", Device(modem), "--log", log, "probe"});
    QVERIFY2(probe.exitCode == 0, probe.err.constData());
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Makes sure that the transcript really holds lines that look like those of a parameter set.
    // Without them the refusal below would show no more than the row with the plain text file
    // does.
    QVERIFY2(text.contains(" RX +T Speaker: \"") && text.contains(" RX +T SEND: \"ALL;"), text.constData());
    // The probe above has filled the modem's record. It is emptied so that the check at the end
    // sees only what apply sent.
    modem.clearReceived();

    const CliRun run = RunCli({"-d", Device(modem), "apply", log});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("\"%1\" is not a parameter set").arg(log).toUtf8()),
             run.err.constData());
    QVERIFY(run.out.isEmpty());
    QTest::qWait(50);
    QCOMPARE(Wire(modem), QByteArray());
}

void TestCli::regularFileAsDeviceIsLeftAlone()
{
    ModemShelf shelf;
    const QString path = shelf.path(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a modem\n");
    file.close();
    // The word struct is needed because stat is also the name of a function, and the empty braces
    // set every member to zero before the call fills them in.
    struct stat before
    {
    };
    QCOMPARE(::stat(path.toLocal8Bit().constData(), &before), 0);

    const CliRun run = RunCli({"-d", path, "probe"});
    QCOMPARE(run.exitCode, 3);
    // The device exists but is of the wrong kind. It shares exit code 3 with a path that cannot be
    // opened, but has a message of its own.
    QVERIFY2(run.err.contains(QStringLiteral("%1 is not a serial line").arg(path).toUtf8()),
             run.err.constData());
    QVERIFY(run.out.isEmpty());
    struct stat after
    {
    };
    QCOMPARE(::stat(path.toLocal8Bit().constData(), &after), 0);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The nanoseconds are compared as well, because the whole test can run within one second, and
    // a write in that second would leave tv_sec as it was.
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not a modem\n"));
    QCOMPARE(QDir(ScratchLockFolder()).entryList(QDir::Files), QStringList());
}

// "--log": one transcript file for every device, each entry naming its
// device; what each modem received is there as it went out, in order.
void TestCli::logHoldsEveryByteOfEveryDevice()
{
    ModemShelf shelf;
    mero::sim::SimModem& first = shelf.started(QStringLiteral("first"));
    mero::sim::SimModem& second = shelf.started(QStringLiteral("second"));
    const QString log = shelf.path(QStringLiteral("session.log"));

    const CliRun run = RunCli({"-d", Device(first), "-d", Device(second), "--log", log, "raw", "AT+T MSN?"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Masks the read and write bits of group and others and expects none to be set. The transcript
    // holds everything that passed over the line, so it is kept to its owner.
    QCOMPARE(file.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.value(0).startsWith(QStringLiteral("# MERO transcript, begun ")),
             qPrintable(lines.value(0)));

    // Captures the device, the direction and the text. The time is matched for its form only,
    // since its value cannot be known beforehand.
    static const QRegularExpression entry(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[([^\\]]+)\\] (TX|RX) (.*)$"));
    for (const mero::sim::SimModem* modem : {&first, &second}) {
        QStringList sent;
        QStringList answers;
        // Skips the heading, which has no time or device. Every other line has to match the
        // pattern, whichever device it belongs to.
        for (const QString& line : lines.mid(1)) {
            const QRegularExpressionMatch match = entry.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // The entries of the two devices may be mixed in the file. Only the order within one
            // device is checked, by picking out its lines one modem at a time.
            if (match.captured(1) != Device(*modem))
                continue;
            (match.captured(2) == QLatin1String("TX") ? sent : answers) << match.captured(3);
        }
        // ESC and Ctrl-Z as their pictures, each command line with its CR.
        QStringList wire;
        // U+2400 plus the code of a control character is its picture: 0x1a becomes U+241A and 0x1b
        // becomes U+241B. The modem's record holds lines without their CR, so U+240D is added to
        // match the transcript.
        for (const Received& item : modem->received())
            wire << (item.control ? QString(QChar(0x2400 + item.bytes[0]))
                                  : QString::fromStdString(item.bytes) + QChar(0x240D));
        QCOMPARE(sent, wire);
        QVERIFY(answers.contains(QStringLiteral("+T MSN: \"12345\"")));
    }
}

// The status follows the shell's custom of 128 plus the signal's number: SIGINT is 2 and gives
// 130, SIGTERM is 15 and gives 143.
void TestCli::signalStopsASendAtItsPrompt_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("SIGINT") << int(SIGINT) << 130 << QStringLiteral("stopped by SIGINT");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << QStringLiteral("stopped by SIGTERM");
}

// A signal while a body line waits for its prompt: the modem gets ESC and CR
// at that prompt (which the test sends a moment after the signal) and nothing
// more of the message; the port and its lock file are released.
void TestCli::signalStopsASendAtItsPrompt()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(QString, says);
    ModemShelf shelf;
    mero::sim::SimModem& modem = shelf.add(QStringLiteral("modem"));
    // The subject gets its prompt, the first body line none until the test sends it.
    modem.setDialogueAnswers({mero::sim::LineAnswer::Prompt, mero::sim::LineAnswer::None});
    modem.start();
    // A lock folder of its own, so the files counted below can only come from this run.
    QTemporaryDir locks;
    QProcessEnvironment environment = CliEnvironment();
    environment.insert(QStringLiteral("MERO_LOCK_DIR"), locks.path());

    QProcess process;
    // Started without waiting for its end, unlike the runs in the other tests, because the signal
    // and the prompt have to come while the program is still at work.
    StartCli(process, {"-d", Device(modem), "send", "express", "--subject", "S", "--text", "one\ntwo\nthree"},
             {}, environment);
    // Looks for a whole line, not a prefix, and asks for the modem's record anew at each call, so
    // it can be polled.
    const auto received = [&](const std::string& line) {
        for (const Received& item : modem.received()) {
            if (!item.control && item.bytes == line)
                return true;
        }
        return false;
    };
    // Once "one" has arrived, the program is waiting for the prompt that was held back. A signal
    // sent earlier would meet it at some other point of the dialogue.
    QTRY_VERIFY_WITH_TIMEOUT(received("one"), 20000);
    QCOMPARE(QDir(locks.path()).entryList(QDir::Files).size(), 1); // the port is held meanwhile
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
    // Gives the program time to take note of the signal. If the prompt came first, the next body
    // line could go out before the stop takes effect.
    QTest::qWait(300);
    // Taken before the prompt is sent, so an ESC that answers it cannot carry an earlier time. An
    // ESC sent at once on the signal would be some 300 ms too early and fail the check below.
    const auto prompted = std::chrono::steady_clock::now();
    modem.inject("\r\n> ");

    const CliRun run = FinishCli(process);
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QString::fromUtf8(run.err).contains(says), run.err.constData());
    // Exactly two items may follow "one": the ESC and the line that its CR ends. A "two" from the
    // message would be a third. The wait allows for bytes still on their way after the program has
    // ended.
    QTRY_COMPARE_WITH_TIMEOUT(After(modem, "one").size(), std::size_t(2), 5000);
    const std::vector<Received> after = After(modem, "one");
    QVERIFY(after[0].control);
    QCOMPARE(after[0].bytes, std::string("\x1b"));
    QVERIFY2(after[0].at >= prompted, "ESC went out before the prompt");
    QVERIFY(!after[1].control);
    QCOMPARE(after[1].bytes, std::string()); // the CR after ESC
    // The lock has to be released on this way out too, since a file left behind would stand in the
    // way of the next run on the port.
    QCOMPARE(QDir(locks.path()).entryList(QDir::Files), QStringList());
}

// ldd lists the libraries the program needs, including those its own libraries bring in, so an
// indirect link to one of the unwanted modules is found as well.
void TestCli::linksQtCoreAtMost()
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(MEROCLI_PROGRAM)});
    QVERIFY(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    // Comes before the checks for absence because it shows that ldd gave a usable list. With empty
    // output, the loop below would pass without having looked at anything.
    QVERIFY2(libraries.contains(QStringLiteral("libQt6Core.so")), qPrintable(libraries));
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6SerialPort", "libQt6Network"})
        QVERIFY2(!libraries.contains(QLatin1String(library)), library);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The include after
// it is needed because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
