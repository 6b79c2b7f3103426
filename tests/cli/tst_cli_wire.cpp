// Each command of merocli against one simulated modem, and the window's same
// action driven through the same operations against another: the two modems
// receive the same bytes, the probe's included. The Set Time row forms its
// value with the real dialog in the same locale as the program.

#include "CliFixture.h"
#include "OperationsFixture.h"
#include "SubmissionFixture.h"

#include "BehaviourSettings.h"
#include "CliHosts.h"
#include "MessageStore.h"
#include "ModemClock.h"
#include "ModemProbe.h"
#include "ParameterSetFile.h"
#include "ParameterSetTransfer.h"
#include "RawCommand.h"
#include "SetTime.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QTimeEdit>

#include <functional>

using namespace mero;

namespace {

// The window's side: a link to its own modem, the model the pages hold, the
// message area and the probe.
struct WindowRig : OperationsRig
{
    // The row actions fill this set in and then call submission or store, which are built on it,
    // so a value must be set here before the click that sends it. It stands ahead of the members
    // whose initialisers name it.
    ParameterSet model;
    cli::CliProbeHost probeWindow; // a window's probe host without a window: it only takes calls
    // Members are built in the order they are declared: link comes with the base, probeWindow and
    // model stand above. Moved higher up, the probe would be handed objects that do not exist yet.
    ModemProbe probe{link, probeWindow, model};
    FakeMessageArea area;
    FakeProgressBox progress;
    MessageSubmission submission{link, area, model};
    StoreParameters store{link, progress, model};
};

// Answers the question for a command with the prepared line, unchanged. It always yields a value,
// even when the line is empty, so SendRawCommand never sees a missing answer from it.
struct Typed : CommandInput
{
    std::string line;
    std::optional<std::string> askCommand() override { return line; }
};

// The Set Time dialog as a user works it: date, time and zone set in the
// controls, then "Set".
struct SetTimeHand : ClockDialog
{
    TSetTimeForm form{QStringLiteral("MERO")};
    QDate date;
    QTime time;
    QString zone;
    // The controls are filled before the click and the three texts are read after it, so what goes
    // into fields is what the form made of the controls, not the row's own values. The form is
    // never shown; the handler is called directly.
    bool edit(TimeFields& fields) override
    {
        form.DatePicker->setDate(date);
        form.TimePicker->setTime(time);
        form.TimeZone_CBox->setEditText(zone);
        form.BitBtn1Click();
        fields = {form.DateText.toStdString(), form.TimeText.toStdString(), form.ZoneText.toStdString()};
        return true;
    }
};

using WindowAction = std::function<void(WindowRig&)>;

} // namespace

// Lets an action travel as a column of the test data, which addColumn and QFETCH look up by
// metatype. The macro specialises a Qt template and so has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(WindowAction)

class TestCliWire : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameWireAsTheWindow_data();
    void sameWireAsTheWindow();

private:
    // Lives as long as the test object, so files written by initTestCase or by one side of a row
    // are still there when they are read later. The directory goes with the object.
    QTemporaryDir m_files;
    QString m_set;
    QString m_body;
};

// Qt Test runs this once, before any data function, so m_set and m_body are already filled when
// the rows copy them.
void TestCliWire::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_set = m_files.filePath(QStringLiteral("shelf.vnm"));
    ParameterSet set = ShelfSet();
    WriteParameterSetFile(m_set.toStdString(), FormatParameterSet(BuildParameterSetLines(set)));
    m_body = m_files.filePath(QStringLiteral("body.txt"));
    QFile body(m_body);
    QVERIFY(body.open(QIODevice::WriteOnly));
    // One line ends in CR LF and the other in LF alone, and the file is opened without text
    // translation so that both arrive as written. The fax row that sends it expects exactly "first
    // line" and "second line": no CR left over, no empty third line.
    body.write("first line\r\nsecond line\n");
}

void TestCliWire::sameWireAsTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<WindowAction>("window");

    // Goes in front of each row's action, so the lambdas below only name what follows the probe.
    const auto probe = [](WindowRig& w) { w.probe.Reset1Click(); };
    // The action runs after this function has returned, so probe and then are captured by value.
    // The outer capture by reference is fine, as row is only called in here.
    auto row = [&](const char* name, QStringList arguments, WindowAction then, const char* locale = "C") {
        // The explicit WindowAction matters: a bare lambda has a type of its own and would not
        // match the column declared above.
        QTest::newRow(name) << arguments << QString::fromLatin1(locale)
                            << WindowAction([probe, then](WindowRig& w) {
                                   probe(w);
                                   // The "probe" row passes an empty function, and calling an
                                   // empty std::function throws.
                                   if (then)
                                       then(w);
                               });
    };
    const QString set = m_set;
    // sameWireAsTheWindow builds this same name again to compare the files, so the two places must
    // change together. The command line gets another name, or one side would overwrite the other's
    // file.
    const QString save = m_files.filePath(QStringLiteral("saved-by-window.vnm"));

    row("probe", {"probe"}, {});
    row("save", {"save", m_files.filePath(QStringLiteral("saved-by-cli.vnm"))},
        [save](WindowRig& w) { SaveParameterSet(w.link, w.model, save.toStdString()); });
    row("apply", {"apply", set}, [set](WindowRig& w) {
        // "Load From...", "Store Parameters to Modem", the Misc controls the
        // load leaves out, then the query series.
        LoadParameterSet(w.link, w.model, set.toStdString());
        // Works from the model that the load has just filled, so it cannot come before it. The
        // order of all these calls is part of the test, since the bytes are compared in sequence.
        w.store.StoreAllClick();
        SendMiscSetting(w.link, w.model, msVerbose);
        SendMiscSetting(w.link, w.model, msRedialDelay);
        SendMiscSetting(w.link, w.model, msDialRules);
        // The answers go into a set of their own, apart from the model that was sent; for this row
        // only the queries on the line count.
        ParameterSet readBack;
        w.probe.ReadParameters(readBack);
    });
    row("send sms",
        {"send", "sms", "--smsc", "0172", "--to", "4916099", "--type", "pstn", "--text", "one\ntwo"},
        [](WindowRig& w) {
            // The type as the page's list offers it.
            w.model.Sms.ServiceCentreNumber = "0172";
            w.model.Sms.To = "4916099";
            w.model.Sms.Type = "PSTN";
            w.area.enabled = false;
            w.area.lines = {"one", "two"};
            w.submission.Send_SMS_BitBtnClick();
        });
    // The text "a\n\nb\n" stands for three lines, "a", "" and "b": the blank line in the middle is
    // kept, the final line end adds none.
    row("send express", {"send", "express", "--dial", "0309", "--subject", "Hello", "--text", "a\n\nb\n"},
        [](WindowRig& w) {
            w.model.Express.Dial = "0309";
            w.area.text = "Hello";
            w.area.lines = {"a", "", "b"};
            w.submission.Send_Exp_BitBtnClick();
        });
    // A subject and message lines go out as lines of their own, at prompts:
    // quotes and semicolons in them are text, TAB too.
    row("send fax, quotes and semicolons in the message",
        {"send", "fax", "--subject", "a;\"b", "--text", "c\"d; e\tf"}, [](WindowRig& w) {
            w.area.text = "a;\"b";
            w.area.lines = {"c\"d; e\tf"};
            w.submission.Send_Fax_BitBtnClick();
        });
    row("send fax, text from a file", {"send", "fax", "--subject", "S", "--file", m_body}, [](WindowRig& w) {
        w.area.text = "S";
        w.area.lines = {"first line", "second line"};
        w.submission.Send_Fax_BitBtnClick();
    });
    row("send email, POP3 before SMTP",
        {"send", "email", "--to", "b@example.net", "--pop3-before-smtp", "--subject", "S", "--text", "t"},
        [](WindowRig& w) {
            w.model.EMail.To = "b@example.net";
            w.model.EMail.PbS = true;
            w.area.text = "S";
            w.area.lines = {"t"};
            w.submission.Send_EMail_BitBtnClick();
        });
    // The option and the field have opposite senses: --delete on the command line is NoDeleteMsg =
    // false in the model.
    row("send pop3", {"send", "pop3", "--delete"}, [](WindowRig& w) {
        w.model.Pop3.NoDeleteMsg = false;
        w.submission.Send_POP3Mail_BitBtnClick();
    });
    row("send all", {"send", "all", "--modem-name", "Desk"}, [](WindowRig& w) {
        w.model.All.ModemName = "Desk";
        w.submission.Send_ALL_BitBtnClick();
    });
    row("send transmode", {"send", "transmode", "--parity", "odd", "--enabled", "off"}, [](WindowRig& w) {
        // The defaults come first and the two chosen values after them; the other way round the
        // defaults could overwrite parity and enabled.
        ApplyTransModeDefaults(w.model.TransMode);
        SetComboBoxItem(w.model.TransMode.Parity, "odd");
        w.model.TransMode.Enabled = false;
        w.submission.Send_TransMode_BitBtnClick();
    });
    row("messages list", {"messages", "list"}, [](WindowRig& w) { ListMessages(w.link, ""); });
    row("messages list sms", {"messages", "list", "sms"}, [](WindowRig& w) { ListMessages(w.link, "SMS"); });
    // The number is typed with leading zeros, "0002", and must reach the modem just as the
    // window's plain 2 does.
    row("messages read", {"messages", "read", "0002"}, [](WindowRig& w) { ReadMessage(w.link, 2); });
    row("messages delete", {"messages", "delete", "3"}, [](WindowRig& w) { DeleteMessage(w.link, 3); });
    row("time get", {"time", "get"}, [](WindowRig& w) { GetModemTime(w.link); });
    // The same date and time under two locales, with the locale doubling as the row's name. The
    // other rows run in "C".
    for (const char* locale : {"en_US", "de_DE"}) {
        row(
            locale, {"time", "set", "2026/12/20,14:05:09", "--zone", "+0100"},
            [](WindowRig& w) {
                // Built inside the action, not in the data function: the form then comes into
                // being while the row's locale is the default one.
                SetTimeHand hand;
                hand.date = QDate(2026, 12, 20);
                hand.time = QTime(14, 5, 9);
                hand.zone = QStringLiteral("+0100");
                SetModemTime(w.link, hand);
            },
            locale);
    }
    row("set speaker", {"set", "speaker", "max"}, [](WindowRig& w) {
        SetComboBoxItem(w.model.Misc.Speaker, "Max");
        SendMiscSetting(w.link, w.model, msSpeaker);
    });
    row("set msn to its default", {"set", "msn", ""}, [](WindowRig& w) {
        w.model.Misc.MSN = "";
        SendMiscSetting(w.link, w.model, msMsn);
    });
    row("set redial-delay to its default", {"set", "redial-delay", ""}, [](WindowRig& w) {
        w.model.Misc.RedialDelay.clear();
        SendMiscSetting(w.link, w.model, msRedialDelay);
    });
    row("set auto-answer", {"set", "auto-answer", "off"}, [](WindowRig& w) {
        w.model.Misc.Answer = false;
        SendMiscSetting(w.link, w.model, msAnswer);
    });
    row("set dial-pulse", {"set", "dial-pulse", "on"}, [](WindowRig& w) {
        w.model.Misc.DialPulse = true;
        // The pulse flag has no setting of its own here; it goes out with the dial rules.
        SendMiscSetting(w.link, w.model, msDialRules);
    });
    row("set verbose", {"set", "verbose", "off"}, [](WindowRig& w) {
        w.model.Misc.Verbose = false;
        SendMiscSetting(w.link, w.model, msVerbose);
    });
    row("raw", {"raw", "AT+T SPEAKER?"}, [](WindowRig& w) {
        Typed typed;
        typed.line = "AT+T SPEAKER?";
        SendRawCommand(w.link, typed);
    });
    // As the command box sends it, a control character is part of the line.
    row("raw, a control character as typed",
        {"raw", "\x1b"
                "AT"},
        [](WindowRig& w) {
            Typed typed;
            // The literal is split because A is a hexadecimal digit: written in one piece, the
            // escape would take it in and become \x1bA followed by T.
            typed.line = "\x1b"
                         "AT";
            SendRawCommand(w.link, typed);
        });
}

// The command line runs as a process of its own while the window's operations run in this one,
// each against its own modem. The recorded bytes are compared once both are done, so neither
// side's timing matters.
void TestCliWire::sameWireAsTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, locale);
    QFETCH(WindowAction, window);

    ModemShelf shelf;
    QVERIFY(shelf.dir.isValid());
    // As modems do, both confirm a TransMode group with "OK" and open no dialogue.
    mero::sim::SimModem& cliModem = shelf.add(QStringLiteral("cli"));
    // Set before the modem starts, so the answer is in place when the first command arrives.
    cliModem.setSendAnswer("TransMode", mero::sim::SendAnswer::Ok);
    cliModem.start();
    QProcessEnvironment environment = CliEnvironment();
    // LC_ALL takes precedence over LANG and the single LC_ variables, so the row's locale holds
    // whatever the test's surroundings have set.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    QProcess process;
    StartCli(process, QStringList{"-d", Device(cliModem)} + arguments, {}, environment);

    // Meanwhile the window's side, in the same locale.
    QLocale::setDefault(QLocale(locale));
    WindowRig w;
    w.modem.setSendAnswer("TransMode", mero::sim::SendAnswer::Ok);
    window(w);
    QLocale::setDefault(QLocale::c());

    const CliRun run = FinishCli(process);
    // Checked ahead of the bytes: a command that failed then shows its error output and not just a
    // difference on the wire.
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Polls for up to five seconds, as a modem may take in the last bytes a little after the
    // sender has finished.
    QTRY_COMPARE_WITH_TIMEOUT(Wire(cliModem), Wire(w.modem), 5000);

    if (arguments.constFirst() == QLatin1String("save")) {
        QFile cliFile(arguments.at(1));
        QFile windowFile(m_files.filePath(QStringLiteral("saved-by-window.vnm")));
        QVERIFY(cliFile.open(QIODevice::ReadOnly) && windowFile.open(QIODevice::ReadOnly));
        QCOMPARE(cliFile.readAll(), windowFile.readAll());
        // Group and others must not be able to read the saved set: mode 0600 passes, 0644 fails.
        // Write permissions are not looked at.
        QCOMPARE(cliFile.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
}

QTEST_MAIN(TestCliWire)
#include "tst_cli_wire.moc"
