// The message submission and the store sequence driven from the window as a
// user drives them: each "&Send" button, "Show all parameters" and "Store
// Parameters to Modem" reach the modem with the bytes their pages and the
// message area hold; text outside code page 1252 is refused where it is typed
// and reported before anything is sent; the store sequence's progress box.

#include "ConsoleFixture.h"

#include "ConsoleSubmission.h"
#include "MessageMemo.h"

#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolTip>

#include <chrono>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using mero::sim::SendAnswer;
using mero::sim::Verdict;
using Clock = std::chrono::steady_clock;

namespace {

// What the modem has received, once it has at least expected's size.
QByteArray WireAfter(const mero::sim::SimModem& modem, const QByteArray& expected)
{
    [[maybe_unused]] const bool arrived = QTest::qWaitFor(
        [&] { return modem.receivedBytes().size() >= static_cast<std::size_t>(expected.size()); }, 3000);
    QTest::qWait(50);
    return QByteArray::fromStdString(modem.receivedBytes());
}

// Types text key by key, as a keyboard with those characters would
// (QTest::keyClicks takes Latin-1 only).
void TypeText(QWidget* widget, const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &release);
    }
}

const QByteArray kCtrlZ("\x1a");
const QByteArray kEsc("\x1b");

// The hand leaves the store's progress box to close itself (noting it with
// seen), but presses "Abbrechen" once it has been open for ten seconds: the
// hand then notes the box, and the test fails on that at once, rather than
// waiting for the sequence's whole limit when its wait missed an answer.
std::function<bool(QWidget*)> LeaveProgressBoxOpen(std::function<void(TStoreProgressBox&)> seen = {})
{
    return [seen](QWidget* modal) {
        auto* box = qobject_cast<TStoreProgressBox*>(modal);
        if (!box)
            return false;
        if (seen)
            seen(*box);
        const char* const key = "openedAtMs";
        const qint64 now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        if (!box->property(key).isValid())
            box->setProperty(key, now);
        return now - box->property(key).toLongLong() < 10000;
    };
}

} // namespace

class TestSubmissionWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void buttonsReachTheModem_data();
    void buttonsReachTheModem();
    void pop3BeforeSmtpFromTheWindow();
    void codePageBothWays();
    void textOutsideTheCodePage();
    void controlCharactersAreRefusedWherePasted();
    void storeFromTheMenu_data();
    void storeFromTheMenu();
    void portFailureDuringTheStoreWait_data();
    void portFailureDuringTheStoreWait();
    void noPromptReportedAfterTheFullTimeout();
};

void TestSubmissionWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestSubmissionWindow::init()
{
    ClearLinkSettings();
}

void TestSubmissionWindow::buttonsReachTheModem_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("fields"); // "control=text"
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("SMS: one line, no subject")
        << "TabSheet_SMS"
        << "Send_SMS_BitBtn" << QStringList{"SMSC_Edit=0172", "SMS_To_Edit=0160"}
        << QByteArray("AT+T SEND=\"SMS; ServiceCentreNumber:0172; To:0160\"\rHello world\r") + kCtrlZ;
    QTest::newRow("Express")
        << "TabSheet_Express"
        << "Send_Exp_BitBtn" << QStringList{"EXP_Dial_Edit=0309", "EXP_To_Edit=Desk", "EXP_From_Edit=Lab"}
        << QByteArray("AT+T SEND=\"Express; Dial:0309; To:Desk; From:Lab\"\rTopic\rHello\rworld\r") + kCtrlZ;
    QTest::newRow("Fax") << "TabSheet_Fax"
                         << "Send_Fax_BitBtn" << QStringList{"Fax_Dial_Edit=0301"}
                         << QByteArray("AT+T SEND=\"Fax; Dial:0301\"\rTopic\rHello\rworld\r") + kCtrlZ;
    QTest::newRow("EMail") << "TabSheet_EMail"
                           << "Send_EMail_BitBtn"
                           << QStringList{"EM_Dial_Edit=019", "EM_To_Edit=a@example.net"}
                           << QByteArray(
                                  "AT+T SEND=\"EMail; Dial:019; To:a@example.net; From:; PPPUser:; "
                                  "PPPPassword:; SMTPMailserver:; Flags:none\"\rTopic\rHello\rworld\r") +
                                  kCtrlZ;
    QTest::newRow("POP3 fetch: the line \".\"")
        << "TabSheet_POP3"
        << "Send_POP3Mail_BitBtn" << QStringList{"POP3_Dial_Edit=019"}
        << QByteArray("AT+T SEND=\"POP3; Dial:019; PPPUser:; PPPPassword:; Username:; Password:; "
                      "POP3Mailserver:; Flags:.\"\r.\r") +
               kCtrlZ;
    QTest::newRow("ALL: the group and Ctrl-Z")
        << "TabSheet_ALL"
        << "Send_ALL_BitBtn" << QStringList{"ALL_MName_Edit=Desk 4"}
        << QByteArray("AT+T SEND=\"ALL; DialPrefix:; ModemName:Desk 4; ModemNumber:\"\r") + kCtrlZ;
    QTest::newRow("TransMode: one line")
        << "TransMode_TabSheet"
        << "Send_TransMode_BitBtn" << QStringList{"EdTM_Keep=5"}
        << QByteArray("AT+T SEND=\"TransMode;Enabled:Off;Com:MB;Baudrate:9600;Format:8N1;Handshake:RTSCTS;"
                      "Keep:5;Password:\"\r");
    QTest::newRow("Show all parameters") << "TabSheet_ALL"
                                         << "ShowAll_BitBtn" << QStringList{} << QByteArray("AT+T SEND=?\r");
}

void TestSubmissionWindow::buttonsReachTheModem()
{
    QFETCH(QString, page);
    QFETCH(QString, button);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, expected);

    ConsoleRig rig;
    TForm1& form = rig.openWithModem();
    rig.clickTab(form.findChild<QWidget*>(page));
    for (const QString& field : fields) {
        const QStringList parts = field.split(QLatin1Char('='));
        form.findChild<QLineEdit*>(parts[0])->setText(parts[1]);
    }
    form.Subject_Edit->setText(QStringLiteral("Topic"));
    form.Message_Memo->setPlainText(QStringLiteral("Hello\nworld\n"));
    form.link().log().append("from before");
    auto* sendButton = form.findChild<QPushButton*>(button);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Subject_Edit->setFocus();
    // Disabling the command controls moves the focus on; the handler's own
    // move comes first.
    std::vector<QWidget*> focused;
    const auto noting = connect(qApp, &QApplication::focusChanged, this,
                                [&](QWidget*, QWidget* now) { focused.push_back(now); });

    sendButton->click();

    disconnect(noting);
    QCOMPARE(WireAfter(*rig.modem, expected), expected);
    QVERIFY(!focused.empty());
    QCOMPARE(focused.front(), sendButton);
    QVERIFY(rig.closer.seen.empty());
    const auto& log = form.link().log().lines();
    QVERIFY(std::find(log.begin(), log.end(), "from before") == log.end());
    QCOMPARE(form.Subject_Edit->text(), QStringLiteral("Topic"));
}

// "POP3 before SMTP": the POP3 group's prompt gets ESC and CR, then the e-mail
// goes out with the subject the user typed, which the field shows again.
void TestSubmissionWindow::pop3BeforeSmtpFromTheWindow()
{
    ConsoleRig rig;
    TForm1& form = rig.openWithModem();
    QVERIFY(!form.submission().AbortAtPrompt);
    rig.clickTab(form.TabSheet_POP3);
    form.POP3_Username_Edit->setText(QStringLiteral("anna"));
    form.POP3_UserPass_Edit->setText(QStringLiteral("pw"));
    form.POP3_Mail_Server_Edit->setText(QStringLiteral("pop.example"));
    rig.clickTab(form.TabSheet_EMail);
    QVERIFY(form.ChBxEMail_PbS->isEnabled());
    form.ChBxEMail_PbS->click();
    QVERIFY(form.ChBxEMail_PbS->isChecked());
    form.Subject_Edit->setText(QStringLiteral("S"));
    form.Message_Memo->setPlainText(QStringLiteral("B"));

    QTest::mouseClick(form.Send_EMail_BitBtn, Qt::LeftButton);

    const QByteArray expected =
        "AT+T SEND=\"POP3; Dial:; PPPUser:; PPPPassword:; Username:anna; Password:pw; "
        "POP3Mailserver:pop.example; Flags:.\"\r" +
        kEsc +
        "\rAT+T SEND=\"EMail; Dial:; To:; From:; PPPUser:; PPPPassword:; SMTPMailserver:; Flags:PbS\"\r"
        "S\rB\r" +
        kCtrlZ;
    QCOMPARE(WireAfter(*rig.modem, expected), expected);
    QCOMPARE(form.Subject_Edit->text(), QStringLiteral("S"));
    QVERIFY(!form.submission().AbortAtPrompt);
    QVERIFY(rig.closer.seen.empty());
}

// Every byte shows as its code page 1252 character and goes back out as the
// same byte, the five undefined ones included; nothing else has a byte.
void TestSubmissionWindow::codePageBothWays()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    QCOMPARE(FromQt(ToQt(all)), all);
    QCOMPARE(ToQt("\x80\x8a\x93\x94\x9f\xe4"), QStringLiteral(u"€Š“”Ÿä"));
    QCOMPARE(ToQt("\x81\x8d\x8f\x90\x9d"), QStringLiteral(u"\u0081\u008d\u008f\u0090\u009d"));
    for (const QString& outside :
         {QStringLiteral(u"\u0080"), QStringLiteral(u"\u2713"), QStringLiteral(u"😀")}) {
        QVERIFY_THROWS_EXCEPTION(CodePageError, FromQt(QStringLiteral("a") + outside));
        QCOMPARE(FirstOutsideCodePage(QStringLiteral("a") + outside + QStringLiteral("b")), outside);
    }
    QCOMPARE(FirstOutsideCodePage(QStringLiteral(u"€ and ä")), QString());
}

void TestSubmissionWindow::textOutsideTheCodePage()
{
    ConsoleRig rig;
    TForm1& form = rig.openWithModem();
    rig.clickTab(form.TabSheet_Fax);

    // Typed: the subject, the memo and a parameter field take what the code
    // page holds and refuse the rest.
    form.Subject_Edit->setFocus();
    TypeText(form.Subject_Edit, QStringLiteral(u"Grüße ✓€"));
    QCOMPARE(form.Subject_Edit->text(), QStringLiteral(u"Grüße €"));
    form.Message_Memo->setFocus();
    TypeText(form.Message_Memo, QStringLiteral(u"a✓b"));
    QCOMPARE(form.Message_Memo->toPlainText(), QStringLiteral("ab"));
    form.Fax_Dial_Edit->setFocus();
    TypeText(form.Fax_Dial_Edit, QStringLiteral(u"03☎01"));
    QCOMPARE(form.Fax_Dial_Edit->text(), QStringLiteral("0301"));

    QTest::mouseClick(form.Send_Fax_BitBtn, Qt::LeftButton);
    const QByteArray expected =
        QByteArray("AT+T SEND=\"Fax; Dial:0301\"\rGr\xfc\xdf") + "e \x80\rab\r" + kCtrlZ;
    QCOMPARE(WireAfter(*rig.modem, expected), expected);

    // Put there by other means: reported, and nothing goes out. (The modem's
    // "OK" to the Ctrl-Z enables the button again.)
    QTRY_VERIFY(form.Send_Fax_BitBtn->isEnabled());
    rig.modem->clearReceived();
    form.Message_Memo->setPlainText(QStringLiteral(u"tick ✓"));
    QTest::mouseClick(form.Send_Fax_BitBtn, Qt::LeftButton);
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    QVERIFY2(rig.closer.messages()[0].text.contains(QStringLiteral("U+2713")),
             qPrintable(rig.closer.messages()[0].text));
    QCOMPARE(WireAfter(*rig.modem, {}), QByteArray());
    QVERIFY(form.Send_Fax_BitBtn->isEnabled());

    // Received: shown in the same code page.
    rig.modem->inject("\x80 \x93q\x94 \x81\r\n");
    QTRY_COMPARE(ViewLines(form.Response_Memo).value(ViewLines(form.Response_Memo).size() - 1),
                 QStringLiteral(u"€ “q” \u0081"));
}

// A control character that would end or break the dialogue (Ctrl-Z, ESC) is
// refused where it is pasted, in a field and in the memo, and the tip names
// it; TAB comes in, and in the memo line ends stay line ends.
void TestSubmissionWindow::controlCharactersAreRefusedWherePasted()
{
    ConsoleRig rig;
    TForm1& form = rig.openWithModem();
    rig.clickTab(form.TabSheet_Fax);
    QClipboard* clipboard = QGuiApplication::clipboard();

    form.Fax_Dial_Edit->setFocus();
    form.Fax_Dial_Edit->setText(QStringLiteral("0301"));
    clipboard->setText(QStringLiteral("9\x1a"));
    form.Fax_Dial_Edit->paste();
    QCOMPARE(form.Fax_Dial_Edit->text(), QStringLiteral("0301"));
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral(u"\"\u241a\" (U+001A)")), qPrintable(QToolTip::text()));
    clipboard->setText(QStringLiteral("\t9"));
    form.Fax_Dial_Edit->paste();
    QCOMPARE(form.Fax_Dial_Edit->text(), QStringLiteral("0301\t9"));

    QToolTip::hideText();
    form.Message_Memo->setFocus();
    form.Message_Memo->setPlainText(QStringLiteral("a"));
    form.Message_Memo->moveCursor(QTextCursor::End);
    clipboard->setText(QStringLiteral("b\x1b\rc"));
    form.Message_Memo->paste();
    QCOMPARE(form.Message_Memo->toPlainText(), QStringLiteral("a"));
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral("(U+001B)")), qPrintable(QToolTip::text()));
    clipboard->setText(QStringLiteral("b\tc\r\nd"));
    form.Message_Memo->paste();
    QCOMPARE(form.Message_Memo->lines(), (QStringList{"ab\tc", "d"}));
}

void TestSubmissionWindow::storeFromTheMenu_data()
{
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("verdictDelayMs");
    QTest::addColumn<int>("progressAfterMs");
    QTest::addColumn<bool>("waitInTheBox"); // the user leaves the box open, else presses "Abbrechen"
    QTest::addColumn<int>("groupsSent");

    QTest::newRow("answers at once") << int(Verdict::Ok) << 0 << 3000 << true << 7;
    QTest::newRow("late answers: the box closes itself") << int(Verdict::Ok) << 400 << 100 << true << 7;
    QTest::newRow("no answer: \"Abbrechen\" stops") << int(Verdict::Never) << 0 << 100 << false << 1;
}

void TestSubmissionWindow::storeFromTheMenu()
{
    QFETCH(int, verdict);
    QFETCH(int, verdictDelayMs);
    QFETCH(int, progressAfterMs);
    QFETCH(bool, waitInTheBox);
    QFETCH(int, groupsSent);

    ConsoleRig rig;
    TForm1& form = rig.openWithModem();
    form.ALL_MName_Edit->setText(QStringLiteral("Desk 4"));
    rig.modem->setVerdict(Verdict(verdict), std::chrono::milliseconds(verdictDelayMs));
    form.storeParameters().limits().progressAfter = progressAfterMs;
    std::set<QString> boxTexts;
    const auto note = [&](TStoreProgressBox& box) { boxTexts.insert(box.message()->text()); };
    rig.closer.leaveOpen = waitInTheBox ? LeaveProgressBoxOpen(note) : [&](QWidget* modal) {
        if (auto* box = qobject_cast<TStoreProgressBox*>(modal))
            note(*box);
        return false;
    };

    form.StoreAll->trigger();

    const char* const groups[] = {"ALL", "SMS", "Express", "Fax", "EMail", "POP3", "TransMode"};
    QTRY_COMPARE(rig.modem->dialogues().size(), std::size_t(groupsSent));
    QTest::qWait(200);
    const auto dialogues = rig.modem->dialogues();
    QCOMPARE(dialogues.size(), std::size_t(groupsSent));
    for (int i = 0; i < groupsSent; ++i) {
        QCOMPARE(dialogues[i].group, std::string(groups[i]));
        QCOMPARE(dialogues[i].bytes.back(), i == 5 ? '\x1b' : '\x1a');
    }
    QCOMPARE(rig.modem->groupValue("ALL", "ModemName"), std::string("Desk 4"));
    if (verdictDelayMs == 0 && verdict == int(Verdict::Ok)) {
        QVERIFY(boxTexts.empty());
    } else {
        QVERIFY(
            boxTexts.count(QStringLiteral("Waiting for the modem's final answer to group 1 of 7 (ALL) ...")));
        QCOMPARE(boxTexts.size(), std::size_t(waitInTheBox ? 7 : 1));
    }
    // The boxes closed themselves, or the hand stopped the one.
    QCOMPARE(rig.closer.count(QStringLiteral("TStoreProgressBox")), waitInTheBox ? 0 : 1);
    QVERIFY(rig.closer.messages().empty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestSubmissionWindow::portFailureDuringTheStoreWait_data()
{
    QTest::addColumn<int>("progressAfter");
    QTest::newRow("before the box") << 60000;
    QTest::newRow("while the box shows") << 100;
}

// The line fails while the sequence waits for the first group's answer: one
// report of the failure, nothing more is sent, and no box stays open.
void TestSubmissionWindow::portFailureDuringTheStoreWait()
{
    QFETCH(int, progressAfter);
    ConsoleRig rig;
    TForm1& form = rig.openWithModem();
    rig.modem->setVerdict(Verdict::Never);
    form.storeParameters().limits() = {120000, progressAfter};
    rig.closer.leaveOpen = LeaveProgressBoxOpen();
    std::thread hangUp([&] {
        rig.modem->waitForReceived(2, 5s);
        std::this_thread::sleep_for(300ms);
        // The device goes with its line, as a pulled adapter's does. Left
        // bound, the path would name the pseudo-terminal number that the
        // system hands to the next program asking for one (another test), and
        // the window would reopen that.
        QFile::remove(QString::fromStdString(rig.modem->devicePath()));
        rig.modem->setFault(mero::sim::Fault::HangUp);
    });

    form.StoreAll->trigger();
    hangUp.join();

    QTRY_COMPARE(rig.closer.messages().size(), std::size_t(1));
    QTest::qWait(300);
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    QVERIFY2(rig.closer.messages()[0].text.startsWith(QStringLiteral("The connection on COM1 has failed")),
             qPrintable(rig.closer.messages()[0].text));
    QCOMPARE(rig.modem->received().size(), std::size_t(2));
    QVERIFY(!form.link().isPortOpen());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(rig.closer.count(QStringLiteral("TStoreProgressBox")), 0);
}

// The real wait: a SEND answered only by "ERROR" is reported after the full
// 10000 ms, nothing else is sent, and the Misc page follows the report.
void TestSubmissionWindow::noPromptReportedAfterTheFullTimeout()
{
    ConsoleRig rig;
    TForm1& form = rig.openWithModem();
    rig.modem->setSendAnswer("Fax", SendAnswer::Error);
    rig.clickTab(form.TabSheet_Fax);
    form.Fax_Dial_Edit->setText(QStringLiteral("0301"));
    form.Message_Memo->setPlainText(QStringLiteral("body"));
    Clock::time_point reported;
    rig.closer.onSeen = [&](const SeenBox&) { reported = Clock::now(); };

    // Measured from the click: the modem's thread may note the line's arrival
    // later than the console wrote it, but the console cannot write before
    // the click and its pacing.
    const auto clicked = Clock::now();
    QTest::mouseClick(form.Send_Fax_BitBtn, Qt::LeftButton);

    const QByteArray expected("AT+T SEND=\"Fax; Dial:0301\"\r");
    QCOMPARE(WireAfter(*rig.modem, expected), expected);
    const auto messages = rig.closer.messages();
    QCOMPARE(messages.size(), std::size_t(1));
    QCOMPARE(messages[0].text, QStringLiteral("No response from modem on Com1"));
    QVERIFY2(
        reported - clicked >= 86400us + 10000ms,
        qPrintable(QString::number(std::chrono::duration<double, std::milli>(reported - clicked).count())));
    QCOMPARE(form.PageControl1->currentWidget(), form.Misc_TabSheet);
    QVERIFY(!form.Send_Fax_BitBtn->isEnabled()); // until the modem next says "OK" or "ERROR"
}

QTEST_MAIN(TestSubmissionWindow)
#include "tst_submission_window.moc"
