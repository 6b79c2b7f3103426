// The console window as a user meets it: the start screen and the first probe
// against a simulated modem, the recovery when the modem is silent, a port that
// will not open, going off line and back, the rules that tie the pages and the
// message area together, the log view, and the menu's own entries.

#include "ConsoleFixture.h"

#include "AnswerParser.h"
#include "LinkConstants.h"
#include "LogView.h"
#include "MessageMemo.h"
#include "ModemProbe.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>

#include <chrono>

using namespace std::chrono_literals;
using mero::sim::Fault;
using mero::sim::Received;

namespace {

// The controls that issue modem commands and follow the link's state.
const QStringList kCommandControls = {
    "Send_ALL_BitBtn",       "Send_SMS_BitBtn",      "Send_Fax_BitBtn", "Send_Exp_BitBtn",
    "Send_EMail_BitBtn",     "Send_POP3Mail_BitBtn", "ShowAll_BitBtn",  "GetTime_BitBtn",
    "SetTime_BitBtn",        "Verbose_CBox",         "List_BitBtn",     "ReadMsg_BitBtn",
    "DelMsg_BitBtn",         "SpeakerVolum_BitBtn",  "MSN_BitBtn",      "Redial_BitBtn",
    "AutoAnswer_CheckBox",   "RedialDelay_BitBtn",   "DialRules_GrBox", "DialPulse_ChBox",
    "WaitForDialTone_ChBox",
};

// The log's lines as the view shows them, the unfinished line left out.
// The query series of the load path as it must reach the modem, in order.
const QStringList kProbeQueryLines = {
    "AT+VORN=2", "AT+T ECHO=\"ON\"", "AT+T VERBOSE?", "AT+T SEND=?",       "AT+T SPEAKER?",
    "AT+T MSN?", "AT+T ANSWER?",     "AT+T REDIAL?",  "AT+T REDIALDELAY?", "AT+T DIALRULES?",
};

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void startScreenThenFirstProbe();
    void logViewMasksPasswordsWhileLogKeepsBytes();
    void logViewFollowsTrimming();
    void logViewFollowsTheBottomUntilScrolledAway();
    void unfinishedLineShownGreyedNotLogged();
    void errorAnswerToAtStillLoads();
    void probeFloorAndPacingFromItsStart();
    void windowRepaintsWhileTheProbeWaits();
    void silentModemRecovery_data();
    void silentModemRecovery();
    void openFailureReportedWithReason();
    void offlineAndBack_data();
    void offlineAndBack();
    void openFailureKeepsPagesAndLog();
    void lostLinkShownAndBack_data();
    void lostLinkShownAndBack();

    void smsPageGreysSubjectAndLimitsMessage();
    void programPageSelectionLeavesMessageRules();
    void offlineVetoKeepsMiscPage();
    void transModeDefaults();
    void transModeDefaultsOnFocusEntry();
    void pop3BeforeSmtpAvailability();
    void smsRecipientFilter_data();
    void smsRecipientFilter();
    void smsRecipientFilterOnAssignment();
    void tabsWrapIntoRows();
    void focusOrder_data();
    void focusOrder();
    void labelAccelerators_data();
    void labelAccelerators();

    void bindingBothWays();
    void clearEmptiesLogOnly();
    void aboutBoxFromMenu();
    void exitSavesLinkSettings();
    void errorFromTimerTickIsReported();
};

void TestConsole::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestConsole::init()
{
    ClearLinkSettings();
}

void TestConsole::startScreenThenFirstProbe()
{
    ConsoleRig rig;
    auto& modem = rig.addModem();
    modem.setGroup("SMS",
                   {{"ServiceCentreNumber", "01722270333"}, {"To", "+49 (171) 123-45"}, {"Type", "PSTN"}});
    TForm1& form = rig.open();

    QCOMPARE(form.windowTitle(), QStringLiteral("MERO   Vorn-AT-Console"));
    QVERIFY(form.Image1->isVisible());
    QVERIFY(form.Lb_StartMsg->isVisible());
    QVERIFY(form.Lb_StartMsg->text().isEmpty());
    QVERIFY(!form.PageControl1->isVisible());
    QVERIFY(!form.Panel2->isVisible());
    QVERIFY(form.menuBar()->isVisible());
    for (QAction* item : {form.SaveParameterAs1, form.LoadParametersFrom1, form.Exit1, form.Setup1,
                          form.Reset1, form.StoreAll, form.Command1, form.Help1})
        QVERIFY2(item->isEnabled(), qPrintable(item->objectName()));
    QCOMPARE(form.Panel1->size(), QSize(800, 450));

    QVERIFY(rig.waitForLoad());
    QCOMPARE(form.Lb_StartMsg->text(), QStringLiteral("+++ check modem on Com1 +++"));
    // The whole message fits its label, which stays centred below the picture.
    QVERIFY(form.Lb_StartMsg->width() >=
            form.Lb_StartMsg->fontMetrics().horizontalAdvance(form.Lb_StartMsg->text()));
    QVERIFY(qAbs(form.Lb_StartMsg->geometry().center().x() - form.Image1->geometry().center().x()) <= 1);
    QVERIFY(form.Lb_StartMsg->y() > form.Image1->geometry().bottom());
    QVERIFY(!form.Image1->isVisible());
    QVERIFY(!form.Lb_StartMsg->isVisible());
    QVERIFY(form.Panel2->isVisible());
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet_ALL);
    QVERIFY(rig.closer.seen.empty());

    // The wire: ESC, Ctrl-Z, "AT" after the probe's floor and one pacing wait,
    // then the ten queries in order, each one pacing wait after the line before.
    const std::vector<Received> wire = modem.received();
    QCOMPARE(wire.size(), std::size_t(13));
    QVERIFY(wire[0].control && wire[0].bytes == "\x1b");
    QVERIFY(wire[1].control && wire[1].bytes == "\x1a");
    QCOMPARE(QString::fromStdString(wire[2].bytes), QStringLiteral("AT"));
    for (std::size_t i = 0; i < 10; ++i)
        QCOMPARE(QString::fromStdString(wire[3 + i].bytes), kProbeQueryLines[i]);
    // The probe began when Timer2 fired, at least a second after the window was made.
    QVERIFY(Ms(wire[0].at - rig.created) >= 1000.0);
    QVERIFY2(Ms(wire[2].at - rig.created) >= 1000.0 + 864.0 + 86.4,
             qPrintable(QString::number(Ms(wire[2].at - rig.created))));
    for (std::size_t i = 3; i < wire.size(); ++i)
        QVERIFY2(Ms(wire[i].at - wire[i - 1].at) >= 86.4, qPrintable(QString::fromStdString(wire[i].bytes)));

    // The pages show the modem's values; the recipient keeps its digits only.
    QCOMPARE(form.ALL_MName_Edit->text(), QString::fromStdString(modem.groupValue("ALL", "ModemName")));
    QVERIFY(!form.ALL_MName_Edit->text().isEmpty());
    QCOMPARE(form.SMSC_Edit->text(), QStringLiteral("01722270333"));
    QCOMPARE(form.SMS_To_Edit->text(), QStringLiteral("4917112345"));
    QCOMPARE(form.SMS_cb_Type->currentText(), QStringLiteral("PSTN"));
    QCOMPARE(form.MSN_Edit->text(), QString::fromStdString(modem.setting("MSN")));
    QCOMPARE(form.AutoAnswer_CheckBox->isChecked(), modem.setting("Answer") == "On");
    QCOMPARE(form.model().All.ModemName, modem.groupValue("ALL", "ModemName"));

    // The log holds the echoed queries and their answers, not the "AT" exchange.
    const auto& lines = form.link().log().lines();
    QVERIFY(std::find(lines.begin(), lines.end(), "AT+T SEND=?") != lines.end());
    QVERIFY(std::find(lines.begin(), lines.end(), "AT") == lines.end());
    // The answers re-enabled every command control and the menus.
    QVERIFY(DisabledOf(form.commandControls()).isEmpty());
    QVERIFY(form.Reset1->isEnabled() && form.StoreAll->isEnabled() && form.Command1->isEnabled());
}

void TestConsole::logViewMasksPasswordsWhileLogKeepsBytes()
{
    ConsoleRig rig;
    auto& modem = rig.addModem();
    modem.setGroup("EMail", {{"Dial", "019160"}, {"PPPUser", "vorn"}, {"PPPPassword", "ppp-s3cret"}});
    modem.setGroup("POP3",
                   {{"Username", "anna"}, {"Password", "pop-s3cret"}, {"POP3Mailserver", "pop.example"}});
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());

    // The parser read the real values from the log, and the fields hold them masked.
    QCOMPARE(form.EM_Pwd_Edit->text(), QStringLiteral("ppp-s3cret"));
    QCOMPARE(form.POP3_UserPass_Edit->text(), QStringLiteral("pop-s3cret"));
    for (QLineEdit* secret :
         {form.EM_Pwd_Edit, form.POP3_Pwd_Edit, form.POP3_UserPass_Edit, form.EdTM_Password})
        QCOMPARE(secret->echoMode(), QLineEdit::Password);
    const auto& lines = form.link().log().lines();
    const auto holds = [&](const char* secret) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](std::string_view l) { return l.find(secret) != std::string_view::npos; });
    };
    QVERIFY(holds("ppp-s3cret"));
    QVERIFY(holds("pop-s3cret"));

    const QString shown = ViewLines(form.Response_Memo).join(QLatin1Char('\n'));
    QVERIFY(!shown.contains(QStringLiteral("s3cret")));
    QVERIFY(shown.contains(QStringLiteral("PPPPassword:")));
    QVERIFY(shown.contains(QStringLiteral("********")));

    // Bytes above 127 as Latin-1, control bytes as visible symbols.
    modem.inject("caf\xe9 \x1b\x01 end\r\n");
    QTRY_VERIFY(!form.link().log().lines().empty() &&
                form.link().log().lines().back() == "caf\xe9 \x1b\x01 end");
    const mero::LineSpan all = form.link().log().lines();

    // The view holds the log line for line, each as it is shown: the modem's
    // lines as they came, the passwords (the two set here and TransMode's
    // "secret") as eight stars.
    const QStringList view = ViewLines(form.Response_Memo);
    QCOMPARE(static_cast<std::size_t>(view.size()), all.size());
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const QString expected =
            QString::fromLatin1(all[i])
                .replace(QStringLiteral("ppp-s3cret"), QStringLiteral("********"))
                .replace(QStringLiteral("pop-s3cret"), QStringLiteral("********"))
                .replace(QStringLiteral("Password:secret\""), QStringLiteral("Password:********\""));
        QCOMPARE(view[static_cast<qsizetype>(i)], expected);
    }
    QVERIFY(
        view.contains(QStringLiteral("+T SEND: \"EMail; Dial:019160; PPPUser:vorn; PPPPassword:********\"")));
    QVERIFY(view.contains(
        QStringLiteral("+T SEND: \"POP3; Username:anna; Password:********; POP3Mailserver:pop.example\"")));
    QCOMPARE(view.back(), QStringLiteral(u"café \u241b\u2401 end"));
}

void TestConsole::logViewFollowsTrimming()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    mero::ResponseLog& log = form.link().log();
    log.append(""); // an empty first line is a line of its own
    log.append("second");
    QCOMPARE(ViewLines(form.Response_Memo), (QStringList{QString(), QStringLiteral("second")}));

    for (std::size_t i = 2; i <= 1000000; ++i) // one past the bound of a million lines
        log.append("line " + std::to_string(i));
    QCOMPARE(log.droppedLines(), std::size_t(50000)); // the oldest give way fifty thousand at a time
    QCOMPARE(form.logView().lineCount(), log.size());
    QCOMPARE(form.logView().lineText(0), QStringLiteral("line 50000"));
    QCOMPARE(form.logView().lineText(log.size() - 1), QStringLiteral("line 1000000"));
    // The user is told that lines gave way, until the log is cleared.
    QCOMPARE(form.Label1->text(), QStringLiteral("Log: (50000 earlier lines dropped)"));
    form.SpeedButton1->click();
    QCOMPARE(form.Label1->text(), QStringLiteral("Log:"));
}

void TestConsole::logViewFollowsTheBottomUntilScrolledAway()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    LogView* view = form.Response_Memo;
    mero::ResponseLog& log = form.link().log();
    for (int i = 0; i < 500; ++i)
        log.append("line " + std::to_string(i));
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    QVERIFY(view->followsBottom());

    // Scrolled up by the user: new lines leave the rows in sight alone.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    QVERIFY(!view->followsBottom());
    QTest::keyClick(view, Qt::Key_PageDown);
    const std::size_t first = view->firstVisibleRow();
    const QString shown = view->lineText(first);
    for (int i = 500; i < 600; ++i)
        log.append("line " + std::to_string(i));
    QCoreApplication::processEvents();
    QCOMPARE(view->lineText(view->firstVisibleRow()), shown);

    // Back at the bottom, it follows again.
    QTest::keyClick(view, Qt::Key_End);
    QVERIFY(view->followsBottom());
    log.append("newest");
    QCoreApplication::processEvents();
    QCOMPARE(view->lineText(view->firstVisibleRow() + view->verticalScrollBar()->pageStep() - 1),
             QStringLiteral("newest"));

    // The rows the user selects are copied as shown, passwords masked.
    log.append("+T SEND: \"POP3; Password:s3cret\"");
    QCoreApplication::processEvents();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY(copied.startsWith(QStringLiteral("line 0\nline 1\n")));
    QVERIFY(copied.endsWith(QStringLiteral("newest\n+T SEND: \"POP3; Password:********\"")));
    QVERIFY(!copied.contains(QStringLiteral("s3cret")));
}

void TestConsole::unfinishedLineShownGreyedNotLogged()
{
    // The modem sends an answer without a line end: the user sees it at the end
    // of the log, greyed and masked, though it is not one of the log's lines.
    ConsoleRig rig;
    auto& modem = rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    const std::size_t lines = form.link().log().size();
    modem.inject("+T SEND: \"POP3; Password:pop-s3cret; Dial:0");
    QTRY_VERIFY(!form.logView().unfinishedText().isEmpty());
    QCOMPARE(form.logView().unfinishedText(), QStringLiteral("+T SEND: \"POP3; Password:********; Dial:0"));
    QVERIFY(!form.logView().unfinishedText().contains(QStringLiteral("s3cret")));
    QCOMPARE(form.link().log().size(), lines);
    QCOMPARE(form.logView().lineCount(), lines);

    // A prompt shows with its ">" in front, as the next logged line will.
    modem.inject("\"\r\n> ");
    QTRY_COMPARE(form.logView().unfinishedText(), QStringLiteral("> "));
    QCOMPARE(form.link().log().lines().back(), std::string("+T SEND: \"POP3; Password:pop-s3cret; Dial:0\""));
    modem.inject("echo\r\n");
    QTRY_VERIFY(form.logView().unfinishedText().isEmpty());
    QCOMPARE(form.link().log().lines().back(), std::string("> echo"));
    // "Clear" empties the log, not what the reader holds.
    modem.inject("half");
    QTRY_COMPARE(form.logView().unfinishedText(), QStringLiteral("half"));
    form.SpeedButton1->click();
    QCOMPARE(form.logView().lineCount(), std::size_t(0));
    QCOMPARE(form.logView().unfinishedText(), QStringLiteral("half"));
}

void TestConsole::errorAnswerToAtStillLoads()
{
    // "ERROR" is an answer: the load path runs, and its parse assigns every field
    // from what the log holds, which here is nothing.
    ConsoleRig rig;
    rig.addModem().setFault(mero::sim::Fault::OnlyError);
    TForm1& form = rig.open();
    form.ALL_MName_Edit->setText(QStringLiteral("left from before"));
    QVERIFY(rig.waitForLoad());
    QVERIFY(rig.closer.messages().empty());
    const std::vector<Received> wire = rig.modem->received();
    QCOMPARE(wire.size(), std::size_t(13)); // ESC, Ctrl-Z, "AT" and the ten queries
    QCOMPARE(QString::fromStdString(wire.back().bytes), kProbeQueryLines.back());
    QVERIFY(form.ALL_MName_Edit->text().isEmpty());
    QCOMPARE(form.SMS_cb_Type->currentText(), QStringLiteral("auto"));
    QVERIFY(form.Send_ALL_BitBtn->isEnabled()); // the reader saw the final "ERROR"
}

void TestConsole::probeFloorAndPacingFromItsStart()
{
    ConsoleRig rig;
    auto& modem = rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    modem.clearReceived();
    const auto called = std::chrono::steady_clock::now();
    form.Reset1->trigger(); // blocks until the probe has parsed the answers
    const std::vector<Received> wire = modem.received();
    QCOMPARE(wire.size(), std::size_t(13));
    QVERIFY(wire[0].control && wire[0].bytes == "\x1b");
    QVERIFY(wire[1].control && wire[1].bytes == "\x1a");
    // "AT" no sooner than the probe's floor and one pacing wait after it began,
    // each query no sooner than one pacing wait after the line before.
    QVERIFY2(Ms(wire[2].at - called) >= 864.0 + 86.4, qPrintable(QString::number(Ms(wire[2].at - called))));
    for (std::size_t i = 3; i < wire.size(); ++i)
        QVERIFY2(Ms(wire[i].at - wire[i - 1].at) >= 86.4, qPrintable(QString::fromStdString(wire[i].bytes)));
}

void TestConsole::windowRepaintsWhileTheProbeWaits()
{
    // The probe blocks the window, yet what changes is painted as it happens:
    // the box the user has just cleared, and the lines as they arrive. No timer
    // handler runs meanwhile.
    ConsoleRig rig;
    auto& modem = rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    rig.clickTab(form.Misc_TabSheet);
    QTest::mouseClick(form.Offline_CBox, Qt::LeftButton);
    QVERIFY(form.Offline_CBox->isChecked());
    QTest::qWait(50);

    struct Seen
    {
        bool ticked;
        std::size_t lines;
        std::size_t wire;
    };
    std::vector<Seen> boxPaints;
    std::vector<Seen> logPaints;
    std::vector<std::size_t> timerAt;
    bool inClick = false;
    struct Recorder : QObject
    {
        std::function<void(QObject*)> paint;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                paint(watched);
            return false;
        }
    } recorder;
    recorder.paint = [&](QObject* watched) {
        if (!inClick)
            return;
        const Seen seen{form.Offline_CBox->isChecked(), form.logView().lineCount(), modem.received().size()};
        (watched == form.Offline_CBox ? boxPaints : logPaints).push_back(seen);
    };
    form.Offline_CBox->installEventFilter(&recorder);
    form.Response_Memo->viewport()->installEventFilter(&recorder);
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &recorder, [&] {
        if (inClick)
            timerAt.push_back(modem.received().size());
    });
    tick.start();

    modem.clearReceived();
    inClick = true;
    QTest::mouseClick(form.Offline_CBox, Qt::LeftButton); // clears the box: the probe runs
    inClick = false;
    form.Offline_CBox->removeEventFilter(&recorder);
    form.Response_Memo->viewport()->removeEventFilter(&recorder);
    QCOMPARE(modem.received().size(), std::size_t(13));
    QVERIFY(!form.Offline_CBox->isChecked());

    // The box showed its new state before "AT" was sent.
    QVERIFY(std::any_of(boxPaints.begin(), boxPaints.end(),
                        [](const Seen& s) { return !s.ticked && s.wire < 3; }));
    // The log was painted with lines while queries were still to come.
    QVERIFY(std::any_of(logPaints.begin(), logPaints.end(),
                        [](const Seen& s) { return s.lines > 0 && s.wire < 13; }));
    // No timer handler ran while the probe was on the wire.
    QVERIFY(std::none_of(timerAt.begin(), timerAt.end(), [](std::size_t wire) { return wire > 0; }));
}

void TestConsole::silentModemRecovery_data()
{
    QTest::addColumn<bool>("newPort");
    QTest::newRow("cancel") << false;
    QTest::newRow("another port") << true;
}

void TestConsole::silentModemRecovery()
{
    QFETCH(bool, newPort);
    ConsoleRig rig;
    rig.addModem().setFault(Fault::Silent);
    mero::sim::SimModem second(rig.path("ttyCOM2"));
    second.setGroup("ALL", {{"DialPrefix", "0"}, {"ModemName", "SECOND"}, {"ModemNumber", "2"}});
    second.start();

    bool miscShownAtDialog = false;
    rig.closer.onSettings = [&](TSerialFrm& dialog) {
        miscShownAtDialog = rig.form->PageControl1->isVisible() &&
                            rig.form->PageControl1->currentWidget() == rig.form->Misc_TabSheet;
        if (newPort) {
            dialog.PortCombo()->setCurrentIndex(mero::COM2);
            dialog.OKButton()->click();
        } else {
            dialog.CancelButton()->click();
        }
    };
    TForm1& form = rig.open();
    form.link().settings().devices[1] = second.devicePath();

    QTRY_VERIFY_WITH_TIMEOUT(rig.closer.count(QStringLiteral("settings")) == 1, 10000);
    const auto messages = rig.closer.messages();
    QCOMPARE(messages.size(), std::size_t(1));
    QCOMPARE(messages[0].title, QStringLiteral("Fehler"));
    QCOMPARE(messages[0].text, QStringLiteral("No response from modem on Com1"));
    QVERIFY(miscShownAtDialog);

    if (!newPort) {
        // No further probe: the modem got one ESC, the pages kept their contents.
        QTest::qWait(1500);
        QCOMPARE(form.PageControl1->currentWidget(), form.Misc_TabSheet);
        const std::vector<Received> wire = rig.modem->received();
        QCOMPARE(std::count_if(wire.begin(), wire.end(),
                               [](const Received& r) { return r.control && r.bytes == "\x1b"; }),
                 1);
        QVERIFY(second.received().empty());
        QVERIFY(form.ALL_MName_Edit->text().isEmpty());
        QVERIFY(form.link().isPortOpen());
        QVERIFY(form.Reset1->isEnabled());
        QVERIFY(DisabledOf(form.commandControls()).isEmpty());
        return;
    }

    // The new port is stored at once and probed 10 ms later.
    QCOMPARE(mero::LoadLinkSettings().port, int(mero::COM2));
    QVERIFY(rig.waitForLoad());
    QCOMPARE(form.Lb_StartMsg->text(), QStringLiteral("+++ check modem on Com2 +++"));
    QCOMPARE(form.ALL_MName_Edit->text(), QStringLiteral("SECOND"));
    QCOMPARE(second.received().size(), std::size_t(13));
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
}

void TestConsole::openFailureReportedWithReason()
{
    ConsoleRig rig;
    QString labelAtError;
    rig.closer.onSeen = [&](const SeenBox&) { labelAtError = rig.form->Lb_StartMsg->text(); };
    TForm1& form = rig.open(rig.path("no-such-dir/ttyCOM1"));

    QVERIFY(rig.waitForLoad());
    const auto messages = rig.closer.messages();
    QCOMPARE(messages.size(), std::size_t(1));
    QCOMPARE(messages[0].title, QStringLiteral("Fehler"));
    QCOMPARE(messages[0].text, QStringLiteral("can not open COM1"));
    QVERIFY2(!messages[0].detail.isEmpty(), "the system's reason goes along");
    QCOMPARE(labelAtError, QStringLiteral("+++ check modem on Com1 +++"));
    QCOMPARE(form.link().linkState(), mero::lsOffline);

    // Off line: every command control and the three command menu entries are
    // disabled; everything else stays usable.
    QCOMPARE(Names(form.commandControls()), kCommandControls);
    QCOMPARE(DisabledOf(form.commandControls()), kCommandControls);
    QVERIFY(!form.Reset1->isEnabled() && !form.StoreAll->isEnabled() && !form.Command1->isEnabled());
    for (QAction* item :
         {form.SaveParameterAs1, form.LoadParametersFrom1, form.Exit1, form.Setup1, form.Help1})
        QVERIFY(item->isEnabled());
    QVERIFY(form.Send_TransMode_BitBtn->isEnabled());
    QVERIFY(form.Offline_CBox->isEnabled());
    QVERIFY(form.ALL_MName_Edit->isEnabled());
    QVERIFY(form.SpeakerVolume_ComboBox->isEnabled());
}

void TestConsole::offlineAndBack_data()
{
    QTest::addColumn<bool>("portGone");
    QTest::newRow("modem still there") << false;
    QTest::newRow("port gone meanwhile") << true;
}

void TestConsole::offlineAndBack()
{
    QFETCH(bool, portGone);
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    rig.clickTab(form.Misc_TabSheet);
    QCOMPARE(form.PageControl1->currentWidget(), form.Misc_TabSheet);

    QTest::mouseClick(form.Offline_CBox, Qt::LeftButton);
    QVERIFY(form.Offline_CBox->isChecked());
    QVERIFY(!form.link().isPortOpen());
    QCOMPARE(form.link().linkState(), mero::lsOffline);
    QCOMPARE(DisabledOf(form.commandControls()), kCommandControls);
    QVERIFY(!form.Reset1->isEnabled());
    // While off line the Misc page cannot be left; the reader does not turn the
    // controls back on.
    rig.clickTab(form.TabSheet_SMS);
    QCOMPARE(form.PageControl1->currentWidget(), form.Misc_TabSheet);
    QTest::qWait(300);
    QCOMPARE(DisabledOf(form.commandControls()), kCommandControls);

    rig.modem->clearReceived();
    if (portGone)
        form.link().settings().devices[0] = rig.path("gone/ttyCOM1");
    QTest::mouseClick(form.Offline_CBox, Qt::LeftButton);

    if (portGone) {
        // Both openings fail and say so; the box is ticked again without its handler.
        QCOMPARE(rig.closer.messages().size(), std::size_t(2));
        for (const SeenBox& box : rig.closer.messages())
            QCOMPARE(box.text, QStringLiteral("can not open COM1"));
        QVERIFY(form.Offline_CBox->isChecked());
        QCOMPARE(form.link().linkState(), mero::lsOffline);
        QCOMPARE(DisabledOf(form.commandControls()), kCommandControls);
        QVERIFY(rig.modem->received().empty());
        return;
    }
    // Back on line: the probe ran again and the Misc page may be left.
    QVERIFY(!form.Offline_CBox->isChecked());
    QVERIFY(form.link().isPortOpen());
    QCOMPARE(form.link().linkState(), mero::lsOpen);
    QCOMPARE(rig.modem->received().size(), std::size_t(13));
    QVERIFY(DisabledOf(form.commandControls()).isEmpty());
    QVERIFY(form.Reset1->isEnabled());
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet_ALL);
    QVERIFY(rig.closer.seen.empty());
}

void TestConsole::openFailureKeepsPagesAndLog()
{
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    rig.clickTab(form.TabSheet_SMS);
    form.ALL_MName_Edit->setText(QStringLiteral("edited"));
    const QString recipient = form.SMS_To_Edit->text();
    const QStringList log = ViewLines(form.Response_Memo);
    QVERIFY(!recipient.isEmpty() && !log.isEmpty());

    // The device has gone before any reader pass noticed; the user asks for
    // the parameters again.
    form.link().ClosePort();
    form.link().settings().devices[0] = rig.path("gone/ttyCOM1");
    form.Reset1->trigger();

    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    QCOMPARE(rig.closer.messages()[0].text, QStringLiteral("can not open COM1"));
    // Nothing the window showed is lost; the rest of the path is as before.
    QCOMPARE(form.ALL_MName_Edit->text(), QStringLiteral("edited"));
    QVERIFY(!form.model().All.ModemName.empty());
    QCOMPARE(form.SMS_To_Edit->text(), recipient);
    QCOMPARE(ViewLines(form.Response_Memo), log);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet_ALL);
    QCOMPARE(DisabledOf(form.commandControls()), kCommandControls);
    QVERIFY(!form.Reset1->isEnabled());
}

void TestConsole::lostLinkShownAndBack_data()
{
    QTest::addColumn<bool>("throughSetup");
    QTest::newRow("back by itself") << false;
    QTest::newRow("back through RS232 Setup") << true;
}

void TestConsole::lostLinkShownAndBack()
{
    QFETCH(bool, throughSetup);
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    form.ALL_MName_Edit->setText(QStringLiteral("edited"));
    QVERIFY(!form.Lb_LinkState->isVisible());

    // The modem's side goes away: its line hangs up and its device vanishes.
    rig.modem.reset();
    QTRY_COMPARE_WITH_TIMEOUT(rig.closer.messages().size(), std::size_t(1), 5000);
    const SeenBox failure = rig.closer.messages()[0];
    QCOMPARE(failure.title, ApplicationTitle());
    QVERIFY2(failure.text.contains(QStringLiteral("connection on COM1 has failed")),
             qPrintable(failure.text));
    QVERIFY(!failure.detail.isEmpty());
    // Shown as down: the command controls as while off line, and a note.
    QCOMPARE(form.link().linkState(), mero::lsOffline);
    QCOMPARE(DisabledOf(form.commandControls()), kCommandControls);
    QVERIFY(!form.Reset1->isEnabled() && !form.StoreAll->isEnabled() && !form.Command1->isEnabled());
    QVERIFY(form.Setup1->isEnabled());
    QVERIFY(form.Lb_LinkState->isVisible());
    QVERIFY(form.Lb_LinkState->text().startsWith(QStringLiteral("COM1 is down")));
    QVERIFY(form.Lb_LinkState->text().contains(QStringLiteral("RS232 Setup")));
    QTest::qWait(1200); // the device stays away: tried in silence
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));

    if (throughSetup) {
        // While the settings dialog is open the port is not reopened under it,
        // even with the device back; after it the probe runs as ever.
        bool openDuringDialog = true;
        rig.closer.onSettings = [&](TSerialFrm& dialog) {
            rig.addModem().start();
            QTest::qWait(1500);
            openDuringDialog = form.link().isPortOpen();
            dialog.CancelButton()->click();
        };
        form.Setup1->trigger();
        QVERIFY(!openDuringDialog);
        QVERIFY(form.link().isPortOpen());
        QCOMPARE(rig.modem->received().size(), std::size_t(13));
        QVERIFY(!form.Lb_LinkState->isVisible());
        QCOMPARE(form.ALL_MName_Edit->text(),
                 QString::fromStdString(rig.modem->groupValue("ALL", "ModemName")));
    } else {
        // The modem back at the same path (restarted, so out of its extended
        // set): the port opens again within about a second and the modem gets
        // the probe's opening again, nothing more; the window says so and
        // keeps the pages.
        const QStringList log = ViewLines(form.Response_Memo);
        rig.addModem().start();
        QTRY_VERIFY_WITH_TIMEOUT(form.link().isPortOpen(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(form.Lb_LinkState->text().startsWith(
                                     QStringLiteral("COM1 is open again; the modem was re-initialised")),
                                 5000);
        QVERIFY(form.Lb_LinkState->isVisible());
        QTest::qWait(300);
        QStringList wire;
        for (const Received& item : rig.modem->received())
            wire << QString::fromLatin1(item.bytes.data(), static_cast<qsizetype>(item.bytes.size()));
        QCOMPARE(wire, (QStringList{"\x1b", "\x1a", "AT", "AT+VORN=2", "AT+T ECHO=\"ON\""}));
        QCOMPARE(form.ALL_MName_Edit->text(), QStringLiteral("edited"));
        // The log keeps its lines and gains only the opening's answers.
        QCOMPARE(ViewLines(form.Response_Memo).mid(0, log.size()), log);
        QCOMPARE(ViewLines(form.Response_Memo).mid(log.size()), (QStringList{"OK", "OK", "OK"}));
    }
    QCOMPARE(form.link().linkState(), mero::lsOpen);
    QVERIFY(DisabledOf(form.commandControls()).isEmpty());
    QVERIFY(form.Reset1->isEnabled() && form.StoreAll->isEnabled() && form.Command1->isEnabled());
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
}

void TestConsole::smsPageGreysSubjectAndLimitsMessage()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    rig.clickTab(form.TabSheet_Fax);
    form.Message_Memo->setFocus();
    QTest::keyClicks(form.Message_Memo, QString(200, QLatin1Char('f')));
    QCOMPARE(form.Message_Memo->toPlainText().size(), 200);

    rig.clickTab(form.TabSheet_SMS);
    QVERIFY(!form.Subject_Edit->isEnabled());
    QVERIFY(!form.Label15->isEnabled());
    // Text already there is not cut, but nothing more comes in, typed or pasted.
    QCOMPARE(form.Message_Memo->toPlainText().size(), 200);
    form.Message_Memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Message_Memo, QStringLiteral("xy"));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    form.Message_Memo->paste();
    QCOMPARE(form.Message_Memo->toPlainText(), QString(200, QLatin1Char('f')));

    // From empty: 160 characters, a line break counting as one.
    form.Message_Memo->clear();
    QTest::keyClicks(form.Message_Memo, QString(100, QLatin1Char('a')));
    QTest::keyClick(form.Message_Memo, Qt::Key_Return);
    QTest::keyClicks(form.Message_Memo, QString(50, QLatin1Char('b')));
    QGuiApplication::clipboard()->setText(QString(30, QLatin1Char('c')));
    form.Message_Memo->paste();
    QCOMPARE(form.Message_Memo->toPlainText(), QString(100, QLatin1Char('a')) + QLatin1Char('\n') +
                                                   QString(50, QLatin1Char('b')) +
                                                   QString(9, QLatin1Char('c')));
    QTest::keyClicks(form.Message_Memo, QStringLiteral("zz"));
    QCOMPARE(form.Message_Memo->toPlainText().size(), 160);
    // Replacing a selection stays within the limit.
    form.Message_Memo->selectAll();
    QTest::keyClicks(form.Message_Memo, QStringLiteral("new"));
    QCOMPARE(form.Message_Memo->toPlainText(), QStringLiteral("new"));

    // Any other page lifts both rules.
    rig.clickTab(form.TabSheet_Express);
    QVERIFY(form.Subject_Edit->isEnabled());
    QVERIFY(form.Label15->isEnabled());
    form.Message_Memo->setPlainText(QString(160, QLatin1Char('e')));
    form.Message_Memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Message_Memo, QStringLiteral("more"));
    QCOMPARE(form.Message_Memo->toPlainText().size(), 164);
}

void TestConsole::programPageSelectionLeavesMessageRules()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    // The program selects pages (the probe's ALL and Misc) without the user's rules.
    form.PageControl1->setCurrentWidget(form.TabSheet_SMS);
    QVERIFY(form.Subject_Edit->isEnabled());
    QCOMPARE(form.Message_Memo->maxLength(), 0);

    rig.clickTab(form.TabSheet_SMS); // already current: no change, no rule
    QVERIFY(form.Subject_Edit->isEnabled());
    rig.clickTab(form.TabSheet_Fax);
    rig.clickTab(form.TabSheet_SMS);
    QVERIFY(!form.Subject_Edit->isEnabled());
    form.selectAllPage();
    form.selectMiscPage();
    QVERIFY(!form.Subject_Edit->isEnabled());
    QCOMPARE(form.Message_Memo->maxLength(), 160);
}

void TestConsole::offlineVetoKeepsMiscPage()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    rig.clickTab(form.Misc_TabSheet);
    form.setOfflineBox(true); // as the probe ticks it: no handler runs
    QVERIFY(form.Offline_CBox->isChecked());
    QCOMPARE(form.link().linkState(), mero::lsOpen);

    // Neither a click, nor the arrow keys on the tabs, nor Ctrl+Tab leave the page.
    rig.clickTab(form.TabSheet_POP3);
    QCOMPARE(form.PageControl1->currentWidget(), form.Misc_TabSheet);
    form.PageControl1->tabBar()->setFocus();
    QTest::keyClick(form.PageControl1->tabBar(), Qt::Key_Left);
    QCOMPARE(form.PageControl1->currentWidget(), form.Misc_TabSheet);
    form.MSN_Edit->setFocus();
    QTest::keyClick(form.MSN_Edit, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(form.PageControl1->currentWidget(), form.Misc_TabSheet);

    form.setOfflineBox(false);
    QTest::keyClick(form.MSN_Edit, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(form.PageControl1->currentWidget(), form.TransMode_TabSheet);
    rig.clickTab(form.TabSheet_POP3);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet_POP3);
    // Ticked on another page, the box holds nothing: only leaving Misc is refused.
    form.setOfflineBox(true);
    rig.clickTab(form.TabSheet_Fax);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet_Fax);
}

void TestConsole::transModeDefaults()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.CoBxTM_Com->setCurrentIndex(3); // "C3"
    form.EdTM_Password->setText(QStringLiteral("pw"));
    // Fields of other pages are not rewritten (a character beyond Latin-1 would not survive).
    form.EM_To_Edit->setText(QStringLiteral(u"anna€@example.net"));

    rig.clickTab(form.TransMode_TabSheet);
    QCOMPARE(form.CoBxTM_Com->currentText(), QStringLiteral("C3"));
    QCOMPARE(form.CoBxTM_Baud->currentText(), QStringLiteral("9600"));
    QCOMPARE(form.CoBxTM_DataBits->currentText(), QStringLiteral("8"));
    QCOMPARE(form.CoBxTM_Parity->currentText(), QStringLiteral("none"));
    QCOMPARE(form.CoBxTM_StopBits->currentText(), QStringLiteral("1"));
    QCOMPARE(form.CoBxTM_Handshake->currentText(), QStringLiteral("RTSCTS"));
    QCOMPARE(form.EdTM_Keep->text(), QStringLiteral("0"));
    QCOMPARE(form.EdTM_Password->text(), QStringLiteral("pw"));
    QVERIFY(!form.ChBxTM_Enabled->isChecked());
    QCOMPARE(form.EM_To_Edit->text(), QStringLiteral(u"anna€@example.net"));

    // Values the user chose stay; a field emptied by a parse gets its default
    // when the page is shown again, also when the program shows it.
    form.CoBxTM_Baud->setCurrentIndex(0); // "300"
    rig.clickTab(form.TabSheet_ALL);
    form.CoBxTM_Com->setCurrentIndex(-1);
    form.EdTM_Keep->clear();
    form.PageControl1->setCurrentWidget(form.TransMode_TabSheet);
    QCOMPARE(form.CoBxTM_Com->currentText(), QStringLiteral("MB"));
    QCOMPARE(form.CoBxTM_Baud->currentText(), QStringLiteral("300"));
    QCOMPARE(form.EdTM_Keep->text(), QStringLiteral("0"));
    QCOMPARE(form.model().TransMode.Com.text(), std::string("MB"));
}

void TestConsole::transModeDefaultsOnFocusEntry()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    rig.clickTab(form.TransMode_TabSheet);
    form.Subject_Edit->setFocus();
    form.EdTM_Keep->clear();
    form.CoBxTM_Handshake->setCurrentIndex(-1);

    form.EdTM_Password->setFocus(); // the focus enters the page from the message area
    QCOMPARE(form.EdTM_Keep->text(), QStringLiteral("0"));
    QCOMPARE(form.CoBxTM_Handshake->currentText(), QStringLiteral("RTSCTS"));

    // Moving within the page is no entry.
    form.EdTM_Keep->clear();
    form.CoBxTM_Com->setFocus();
    QVERIFY(form.EdTM_Keep->text().isEmpty());
}

void TestConsole::pop3BeforeSmtpAvailability()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.POP3_Username_Edit->setText(QStringLiteral("anna"));
    form.POP3_Mail_Server_Edit->setText(QStringLiteral("pop.example.net"));
    form.SetCheckBox(form.ChBxEMail_PbS, true);

    // The POP3 password is missing: greyed and unchecked.
    rig.clickTab(form.TabSheet_EMail);
    QVERIFY(!form.ChBxEMail_PbS->isEnabled());
    QVERIFY(!form.ChBxEMail_PbS->isChecked());
    QVERIFY(!form.model().EMail.PbS);

    // All three filled in: available again, still unchecked; the user's tick stays.
    rig.clickTab(form.TabSheet_POP3);
    form.POP3_UserPass_Edit->setText(QStringLiteral("secret"));
    rig.clickTab(form.TabSheet_EMail);
    QVERIFY(form.ChBxEMail_PbS->isEnabled());
    QVERIFY(!form.ChBxEMail_PbS->isChecked());
    form.ChBxEMail_PbS->setFocus();
    QTest::keyClick(form.ChBxEMail_PbS, Qt::Key_Space);
    QVERIFY(form.ChBxEMail_PbS->isChecked());
    rig.clickTab(form.TabSheet_ALL);
    rig.clickTab(form.TabSheet_EMail);
    QVERIFY(form.ChBxEMail_PbS->isEnabled());
    QVERIFY(form.ChBxEMail_PbS->isChecked());
}

void TestConsole::smsRecipientFilter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");

    QTest::newRow("a1b2") << "" << 0 << "a1b2"
                          << "12" << 2;
    QTest::newRow("letters only") << "" << 0 << "abc"
                                  << "" << 0;
    QTest::newRow("letter at the end") << "12" << 2 << "x"
                                       << "12" << 2;
    QTest::newRow("digit in the middle") << "12" << 1 << "5"
                                         << "152" << 2;
    // A refused character leaves the caret where it stood before it, so the
    // next digit lands where the user typed.
    QTest::newRow("letter in the middle") << "123" << 1 << "x"
                                          << "123" << 1;
    QTest::newRow("digit after a refused letter") << "123456" << 2 << "x9"
                                                  << "1293456" << 3;
    QTest::newRow("international form") << "" << 0 << "+49 (171) 555-12"
                                        << "4917155512" << 10;
}

void TestConsole::smsRecipientFilter()
{
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);

    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    rig.clickTab(form.TabSheet_SMS);
    form.SMS_To_Edit->setText(before);
    form.SMS_To_Edit->setFocus();
    form.SMS_To_Edit->setCursorPosition(caret);
    QTest::keyClicks(form.SMS_To_Edit, typed);
    QCOMPARE(form.SMS_To_Edit->text(), after);
    QCOMPARE(form.SMS_To_Edit->cursorPosition(), caretAfter);
}

void TestConsole::smsRecipientFilterOnAssignment()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.SMS_To_Edit->setText(QStringLiteral("+49 (0) 171-23"));
    QCOMPARE(form.SMS_To_Edit->text(), QStringLiteral("49017123"));
    form.controlsToModel();
    QCOMPARE(form.model().Sms.To.str(), std::string("49017123"));
    // The filter's own write does not run it again, and leaves the caret at the end.
    QCOMPARE(form.SMS_To_Edit->cursorPosition(), 8);
}

void TestConsole::tabsWrapIntoRows()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    WrappingTabBar* bar = form.PageControl1->wrappingTabBar();
    QCOMPARE(form.PageControl1->width(), 329);
    const QStringList captions = {"ALL",  "SMS", "Express", "Fax",      "EMail",
                                  "POP3", "Get", "Misc",    "TransMode"};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(form.PageControl1->tabText(i), captions[i]);

    // Every tab lies within the page control, in full, and no two overlap.
    const auto rows = bar->rows();
    QVERIFY(rows.size() > 1);
    for (int i = 0; i < bar->count(); ++i) {
        const QRect r = bar->wrappedTabRect(i);
        QVERIFY2(bar->rect().contains(r), qPrintable(captions[i]));
        QVERIFY(r.width() >= bar->naturalTabSize(i).width());
        for (int j = i + 1; j < bar->count(); ++j)
            QVERIFY(!r.intersects(bar->wrappedTabRect(j)));
    }
    // The row of the selected tab lies next to the pages.
    rig.clickTab(form.Misc_TabSheet);
    const auto turned = bar->rows();
    QVERIFY(std::find(turned.back().begin(), turned.back().end(),
                      form.PageControl1->indexOf(form.Misc_TabSheet)) != turned.back().end());
    QVERIFY(bar->wrappedTabRect(bar->currentIndex()).bottom() == bar->rect().bottom());
}

void TestConsole::focusOrder_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("ALL") << "TabSheet_ALL"
                         << QStringList{"ALL_DialPrefix_Edit", "ALL_MName_Edit", "ALL_MNumber_Edit",
                                        "Send_ALL_BitBtn", "ShowAll_BitBtn"};
    QTest::newRow("SMS") << "TabSheet_SMS"
                         << QStringList{"SMSC_Edit", "SMS_To_Edit", "Send_SMS_BitBtn", "SMS_cb_Type"};
    QTest::newRow("EMail") << "TabSheet_EMail"
                           << QStringList{"EM_Dial_Edit",      "EM_To_Edit",   "EM_From_Edit",
                                          "EM_User_Edit",      "EM_Pwd_Edit",  "EM_Mail_Server_Edit",
                                          "Send_EMail_BitBtn", "ChBxEMail_PbS"};
    QTest::newRow("Get") << "Msg_TabSheet"
                         << QStringList{"List_BitBtn", "MailType_ComboBox", "MsgID_RxSpinEdit",
                                        "ReadMsg_BitBtn", "DelMsg_BitBtn"};
    QTest::newRow("Misc") << "Misc_TabSheet"
                          << QStringList{"GetTime_BitBtn",      "SetTime_BitBtn",   "SpeakerVolume_ComboBox",
                                         "SpeakerVolum_BitBtn", "MSN_Edit",         "MSN_BitBtn",
                                         "Redial_CbBox",        "Redial_BitBtn",    "AutoAnswer_CheckBox",
                                         "RedialDelay_BitBtn",  "RedialDelay_CbBx", "WaitForDialTone_ChBox",
                                         "DialPulse_ChBox",     "Verbose_CBox",     "Offline_CBox"};
    QTest::newRow("TransMode") << "TransMode_TabSheet"
                               << QStringList{"CoBxTM_Com",      "CoBxTM_Baud",
                                              "CoBxTM_DataBits", "CoBxTM_Parity",
                                              "CoBxTM_StopBits", "CoBxTM_Handshake",
                                              "EdTM_Keep",       "EdTM_Password",
                                              "ChBxTM_Enabled",  "Send_TransMode_BitBtn"};
}

void TestConsole::focusOrder()
{
    QFETCH(QString, page);
    QFETCH(QStringList, order);
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* sheet = form.findChild<QWidget*>(page);
    QVERIFY(sheet);
    // With POP3 credentials "POP3 before SMTP" takes part in the order too.
    form.POP3_Username_Edit->setText(QStringLiteral("anna"));
    form.POP3_UserPass_Edit->setText(QStringLiteral("pw"));
    form.POP3_Mail_Server_Edit->setText(QStringLiteral("pop.example.net"));
    rig.clickTab(sheet);

    auto* first = form.findChild<QWidget*>(order.front());
    first->setFocus();
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(walked, order);
}

void TestConsole::labelAccelerators_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");
    QTest::newRow("ALL ModemNumber") << "TabSheet_ALL" << int(Qt::Key_N) << "ALL_MNumber_Edit";
    QTest::newRow("SMS To") << "TabSheet_SMS" << int(Qt::Key_T) << "SMS_To_Edit";
    QTest::newRow("EMail PPPPassword") << "TabSheet_EMail" << int(Qt::Key_P) << "EM_Pwd_Edit";
    QTest::newRow("POP3 Password") << "TabSheet_POP3" << int(Qt::Key_W) << "POP3_UserPass_Edit";
    QTest::newRow("Get MessageID") << "Msg_TabSheet" << int(Qt::Key_M) << "MsgID_RxSpinEdit";
    QTest::newRow("TransMode Parity") << "TransMode_TabSheet" << int(Qt::Key_Y) << "CoBxTM_Parity";
    QTest::newRow("Subject") << "TabSheet_Fax" << int(Qt::Key_B) << "Subject_Edit";
    QTest::newRow("Message") << "TabSheet_Fax" << int(Qt::Key_G) << "Message_Memo";
}

void TestConsole::labelAccelerators()
{
    QFETCH(QString, page);
    QFETCH(int, key);
    QFETCH(QString, focused);
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    rig.clickTab(form.findChild<QWidget*>(page));
    form.PageControl1->tabBar()->setFocus();

    QTest::keyClick(&form, static_cast<Qt::Key>(key), Qt::AltModifier);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

void TestConsole::bindingBothWays()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    mero::ParameterSet& m = form.model();
    m.All = {"0", "VORN-1", "0301"};
    m.Sms.ServiceCentreNumber = "0172";
    m.Sms.To = "0171";
    m.Sms.Type = "custom type";
    m.Express = {"e-dial", "e-to", "e-from"};
    m.Fax.Dial = "f-dial";
    m.EMail = {"m-dial", "m-to", "m-from", "m-user", "m-pwd", "m-smtp", true};
    m.Pop3 = {"p-dial", "p-user", "p-pwd", "p-name", "p-pass", "p-server", true};
    m.TransMode.Enabled = true;
    m.TransMode.Com.selectPosition(15);
    m.TransMode.Baudrate.selectPosition(9);
    m.TransMode.DataBits.selectPosition(0);
    m.TransMode.Parity.selectPosition(2);
    m.TransMode.StopBits.selectPosition(1);
    m.TransMode.Handshake.selectPosition(8);
    m.TransMode.Keep = "t-keep";
    m.TransMode.Password = "t-pwd";
    m.Misc.Verbose = true;
    m.Misc.Speaker.selectPosition(3);
    m.Misc.MSN = "msn";
    m.Misc.Answer = false;
    m.Misc.Redial.selectPosition(10);
    m.Misc.RedialDelay.selectPosition(10);
    m.Misc.DialPulse = true;
    m.Misc.WaitForDialTone = true;
    const mero::ParameterSet expected = m;
    form.modelToControls();

    // Each value in the control that the pages name for it.
    const std::vector<std::pair<const char*, QString>> shown = {
        {"ALL_DialPrefix_Edit", "0"},
        {"ALL_MName_Edit", "VORN-1"},
        {"ALL_MNumber_Edit", "0301"},
        {"SMSC_Edit", "0172"},
        {"SMS_To_Edit", "0171"},
        {"SMS_cb_Type", "custom type"},
        {"EXP_Dial_Edit", "e-dial"},
        {"EXP_To_Edit", "e-to"},
        {"EXP_From_Edit", "e-from"},
        {"Fax_Dial_Edit", "f-dial"},
        {"EM_Dial_Edit", "m-dial"},
        {"EM_To_Edit", "m-to"},
        {"EM_From_Edit", "m-from"},
        {"EM_User_Edit", "m-user"},
        {"EM_Pwd_Edit", "m-pwd"},
        {"EM_Mail_Server_Edit", "m-smtp"},
        {"ChBxEMail_PbS", "on"},
        {"POP3_Dial_Edit", "p-dial"},
        {"POP3_User_Edit", "p-user"},
        {"POP3_Pwd_Edit", "p-pwd"},
        {"POP3_Username_Edit", "p-name"},
        {"POP3_UserPass_Edit", "p-pass"},
        {"POP3_Mail_Server_Edit", "p-server"},
        {"Pop3NoDeleteMsg_ChBox", "on"},
        {"ChBxTM_Enabled", "on"},
        {"CoBxTM_Com", "C15"},
        {"CoBxTM_Baud", "115200"},
        {"CoBxTM_DataBits", "7"},
        {"CoBxTM_Parity", "odd"},
        {"CoBxTM_StopBits", "1,5"},
        {"CoBxTM_Handshake", "SUCOM"},
        {"EdTM_Keep", "t-keep"},
        {"EdTM_Password", "t-pwd"},
        {"Verbose_CBox", "on"},
        {"SpeakerVolume_ComboBox", "Max"},
        {"MSN_Edit", "msn"},
        {"AutoAnswer_CheckBox", "off"},
        {"Redial_CbBox", " "},
        {"RedialDelay_CbBx", "300"},
        {"DialPulse_ChBox", "on"},
        {"WaitForDialTone_ChBox", "on"},
    };
    QCOMPARE(form.binding().size(), shown.size());
    for (const auto& [name, value] : shown) {
        auto* w = form.findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(w, name);
        QString text;
        if (auto* e = qobject_cast<QLineEdit*>(w))
            text = e->text();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            text = c->currentText();
        else if (auto* b = qobject_cast<QCheckBox*>(w))
            text = b->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        QCOMPARE(text, value);
    }
    // Pick-only lists offer exactly the model's items; the SMS type takes free text.
    QCOMPARE(form.CoBxTM_StopBits->count(), 3);
    QVERIFY(!form.CoBxTM_StopBits->isEditable());
    QCOMPARE(form.Redial_CbBox->count(), 11);
    QVERIFY(form.SMS_cb_Type->isEditable());
    QCOMPARE(form.SMS_cb_Type->itemText(1), QStringLiteral("PSTN"));

    // And back: a fresh model read from the controls equals what was shown.
    mero::ParameterSet read;
    form.binding().controlsToModel(read);
    QVERIFY(read == expected);
    // A choice shown as none reads back as none.
    form.CoBxTM_Baud->setCurrentIndex(-1);
    form.binding().controlsToModel(read);
    QVERIFY(read.TransMode.Baudrate.isNone());
}

void TestConsole::clearEmptiesLogOnly()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.Subject_Edit->setText(QStringLiteral("subject"));
    form.Message_Memo->setPlainText(QStringLiteral("body"));
    form.link().log().append("OK");
    form.link().log().append("+T MSN: \"1\"");
    QCOMPARE(ViewLines(form.Response_Memo).size(), 2);

    QCOMPARE(form.SpeedButton1->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QCOMPARE(form.link().log().size(), std::size_t(0));
    QVERIFY(ViewLines(form.Response_Memo).isEmpty());
    QCOMPARE(form.Subject_Edit->text(), QStringLiteral("subject"));
    QCOMPARE(form.Message_Memo->toPlainText(), QStringLiteral("body"));
}

void TestConsole::aboutBoxFromMenu()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.Help1->trigger();
    QCOMPARE(rig.closer.count(QStringLiteral("about")), 1);
    QVERIFY(form.isVisible());
}

void TestConsole::exitSavesLinkSettings()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.link().settings().port = mero::COM3;
    form.link().settings().baudRate = mero::br115200;
    form.Exit1->trigger();
    QVERIFY(!form.isVisible());
    const mero::LinkSettings saved = mero::LoadLinkSettings();
    QCOMPARE(saved.port, int(mero::COM3));
    QCOMPARE(saved.baudRate, int(mero::br115200));
}

namespace {

// A port that opens, then fails once when the reader asks what is waiting.
class FailingPort : public mero::SerialPort
{
public:
    void open(const std::string&, const mero::LineSettings&) override { m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void setFlowControl(const mero::FlowControl&) override {}
    std::size_t bytesWaiting() override
    {
        if (!m_failed) {
            m_failed = true;
            throw mero::SerialError("COM1: the line failed", "Input/output error");
        }
        return 0;
    }
    std::string read(std::size_t) override { return {}; }
    void write(std::string_view, std::chrono::milliseconds) override {}

private:
    bool m_open = false;
    bool m_failed = false;
};

} // namespace

void TestConsole::errorFromTimerTickIsReported()
{
    ModalCloser closer;
    TForm1 form(std::make_unique<FailingPort>());
    form.Timer2->stop();
    form.show();
    QVERIFY(form.link().OpenPort());

    QTRY_COMPARE(closer.messages().size(), std::size_t(1));
    // The link's own words about the failure, with the system's reason.
    QVERIFY(closer.messages()[0].text.contains(QStringLiteral("COM1")));
    QCOMPARE(closer.messages()[0].detail, QStringLiteral("Input/output error"));
    QCOMPARE(closer.messages()[0].title, ApplicationTitle());
    // The program goes on: later ticks run and report nothing more.
    QTest::qWait(300);
    QCOMPARE(closer.messages().size(), std::size_t(1));
    form.link().log().append("still here");
    QCOMPARE(ViewLines(form.Response_Memo), QStringList{QStringLiteral("still here")});
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
