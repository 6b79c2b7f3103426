// The window's message store, clock, behaviour settings and raw command, used
// as a user uses them against the simulated modem: the command lines on the
// wire, the log view, the dialogs on the way; and two corrections found by
// trying the window: the SMS recipient's caret after a refused character (see
// tst_console) and the open-failure box's detail.

#include "ConsoleFixture.h"

#include "IntegerSpinEdit.h"
#include "SetTime.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QToolButton>

#include <memory>

namespace {

// Drives one window and one simulated modem through every test, so control values and modem
// settings carry over from one test or data row to the next. Before each of them init() empties
// the records of dialogs and received bytes and puts a marker line in the log. A test then acts
// through mouse, keys, clipboard or menu and compares up to three results: the lines the modem
// received, the log as shown, and the boxes the closer saw. Tests that meet a dialog install
// closer.onSeen before the action, let the hook read and operate the open dialog, and check the
// captured values once the action has returned.
const QString kTitle = QStringLiteral("MERO   Vorn-AT-Console");

// Turns each received item into one string, in order of arrival. Latin-1 maps every byte to
// exactly one character, so ESC and Ctrl-Z can be compared like text, and the explicit size keeps
// a zero byte from ending the string early.
QStringList Wire(const mero::sim::SimModem& modem)
{
    QStringList lines;
    for (const mero::sim::Received& item : modem.received())
        lines << QString::fromLatin1(item.bytes.data(), static_cast<qsizetype>(item.bytes.size()));
    return lines;
}

// Reads the memo in the window rather than link().log(), so the tests judge what the user sees,
// not what was merely recorded.
QStringList ShownLog(const TForm1& form)
{
    return ViewLines(form.Response_Memo);
}

// Gives null both when no modal widget is open and when the open one is of another class. The
// hooks rely on this to skip boxes they are not meant for.
template <class W> W* ActiveModal()
{
    return qobject_cast<W*>(QApplication::activeModalWidget());
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, and a slot ending in _data
// supplies the rows for the test of the same name. The order matters because the tests share one
// window.
class TestConsoleMisc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Has to come before anything that picks a mail type: it expects the combo box without a
    // selection and leaves "ALL" chosen.
    void storeList();
    void numberField_data();
    void numberField();
    void getTime();
    void setTime_data();
    void setTime();
    void settingButtonsSendDefaults_data();
    void settingButtonsSendDefaults();
    void settingCheckBoxes();
    void loadingSendsNoSetting();
    void rawCommand_data();
    void rawCommand();
    void openFailureDetailReadsAtAGlance();
    void commandRefusalTipLeavesTheButtonsInView();
    void commandBoxTakesControlCharacters();

private:
    // One window and one modem for all tests: the probe runs once.
    std::unique_ptr<ConsoleRig> m_rig;
    // Borrowed from m_rig, as is m_modem below. Both are usable only from initTestCase() until
    // cleanupTestCase() destroys the rig.
    TForm1* m_form = nullptr;
    mero::sim::SimModem* m_modem = nullptr;
};

void TestConsoleMisc::initTestCase()
{
    // Test mode redirects the locations QStandardPaths reports, so it is switched on before
    // settings are cleared and before the window opens.
    QStandardPaths::setTestModeEnabled(true);
    ClearLinkSettings();
    m_rig = std::make_unique<ConsoleRig>();
    // The modem has to exist before the window opens, because the window then probes its port and
    // loads from whatever answers.
    m_modem = &m_rig->addModem();
    m_form = &m_rig->open();
    // If the load does not finish, Qt Test runs none of the tests, which all assume a connected
    // window with loaded values.
    QVERIFY(m_rig->waitForLoad());
}

// Runs before every data row too, not just once per test function.
void TestConsoleMisc::init()
{
    m_rig->closer.seen.clear();
    // The hooks capture local variables of their test by reference. One left installed would write
    // to variables that no longer exist when the next box appears.
    m_rig->closer.onSeen = nullptr;
    // A marker for the tests: a command that starts a fresh log makes this line vanish, while an
    // action that sends nothing, such as a cancelled dialog, leaves it in view.
    m_form->link().log().append("earlier line");
    m_modem->clearReceived();
}

void TestConsoleMisc::cleanupTestCase()
{
    m_rig.reset();
}

void TestConsoleMisc::storeList()
{
    TForm1& form = *m_form;
    m_rig->clickTab(form.Msg_TabSheet);
    // Nothing chosen yet: the list without "=".
    QCOMPARE(form.MailType_ComboBox->currentIndex(), -1);
    QTest::mouseClick(form.List_BitBtn, Qt::LeftButton);
    QCOMPARE(Wire(*m_modem), QStringList{"AT+T LIST"});
    // The click must leave the focus on the button; the command exchange may not move it
    // elsewhere.
    QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.List_BitBtn));
    // The shown log must be this exchange alone: the marker gone, the echoed command present and
    // the final result code last.
    const QStringList shown = ShownLog(form);
    QVERIFY2(!shown.contains("earlier line") && shown.contains("AT+T LIST") && shown.last() == "OK",
             qPrintable(shown.join('\n')));
    QVERIFY(shown.contains("+T LIST: 10; Type:SMS; From:01761112233; Time:2026/12/20,10:03:12; Lines:1"));

    for (const QString& type : {QStringLiteral("SMS"), QStringLiteral("ALL")}) {
        // Cleared before the selection changes, so a command sent merely by choosing a type would
        // show up as an extra line. With "SMS" chosen, only AT+T LIST="SMS" may arrive, and only
        // after the click.
        m_modem->clearReceived();
        form.MailType_ComboBox->setCurrentText(type);
        QTest::mouseClick(form.List_BitBtn, Qt::LeftButton);
        QCOMPARE(Wire(*m_modem), QStringList{"AT+T LIST=\"" + type + "\""});
    }
    QCOMPARE(m_rig->closer.seen.size(), std::size_t(0));
}

void TestConsoleMisc::numberField_data()
{
    QTest::addColumn<QString>("keys"); // typed over the whole text; <up>, <down> and <clear> are keys
    // The text is checked twice: here as it stands while the field still has the focus, and in
    // "afterwards" once the click on a button has taken the focus away. Typing 0012 keeps "0012"
    // at first and turns into "12" on leaving.
    QTest::addColumn<QString>("whileFocused");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("afterwards");
    QTest::addColumn<QString>("line");

    QTest::newRow("negative number becomes 0 at once") << "-5"
                                                       << "0"
                                                       << "read"
                                                       << "0"
                                                       << "AT+T READ=0";
    // A minus alone is not yet a number, so it is tolerated during typing, whereas "-5" above is
    // already a negative value and is replaced straight away.
    QTest::newRow("lone minus stays until the field is left") << "-"
                                                              << "-"
                                                              << "read"
                                                              << "0"
                                                              << "AT+T READ=0";
    QTest::newRow("emptied field becomes 0") << "<clear>"
                                             << ""
                                             << "read"
                                             << "0"
                                             << "AT+T READ=0";
    QTest::newRow("leading zeros go") << "0012"
                                      << "0012"
                                      << "read"
                                      << "12"
                                      << "AT+T READ=12";
    QTest::newRow("delete takes the field's value too") << "0012"
                                                        << "0012"
                                                        << "delete"
                                                        << "12"
                                                        << "AT+T DELETE=12";
    QTest::newRow("up on 0") << "<up>"
                             << "1"
                             << "read"
                             << "1"
                             << "AT+T READ=1";
    QTest::newRow("down on 0 stays 0") << "<down>"
                                       << "0"
                                       << "read"
                                       << "0"
                                       << "AT+T READ=0";
}

void TestConsoleMisc::numberField()
{
    QFETCH(QString, keys);
    QFETCH(QString, whileFocused);
    QFETCH(QString, button);
    QFETCH(QString, afterwards);
    QFETCH(QString, line);

    TForm1& form = *m_form;
    m_rig->clickTab(form.Msg_TabSheet);
    TIntegerSpinEdit* field = form.MsgID_RxSpinEdit;
    // Starting from 0 gives the arrow rows their meaning: up leads to 1, down has to stop at 0.
    // Selecting everything lets typed keys replace the old text and lets a single Backspace empty
    // the field.
    field->setText(QStringLiteral("0"));
    field->setFocus();
    field->selectAll();
    if (keys == QLatin1String("<up>"))
        QTest::keyClick(field, Qt::Key_Up);
    else if (keys == QLatin1String("<down>"))
        QTest::keyClick(field, Qt::Key_Down);
    else if (keys == QLatin1String("<clear>"))
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, keys);
    QCOMPARE(field->text(), whileFocused);
    QVERIFY(field->hasFocus());

    // The click also ends the editing, so the field must be tidied before the command is built
    // from it. Otherwise 0012 would go out as AT+T READ=0012 instead of AT+T READ=12.
    QTest::mouseClick(button == QLatin1String("read") ? form.ReadMsg_BitBtn : form.DelMsg_BitBtn,
                      Qt::LeftButton);
    QCOMPARE(field->text(), afterwards);
    QCOMPARE(Wire(*m_modem), QStringList{line});
    QVERIFY(!ShownLog(form).contains("earlier line"));
}

void TestConsoleMisc::getTime()
{
    TForm1& form = *m_form;
    m_rig->clickTab(form.Misc_TabSheet);
    QTest::mouseClick(form.GetTime_BitBtn, Qt::LeftButton);
    // The question mark form only queries, so exactly one line may reach the modem and no value is
    // written.
    QCOMPARE(Wire(*m_modem), QStringList{"AT+T TIME?"});
    // The modem echoes the command ahead of its answer, as the probe set it to.
    QCOMPARE(ShownLog(form), (QStringList{"AT+T TIME?", "", "+T Time: \"2026/12/20,14:05:09,+0100\"", "OK"}));
}

void TestConsoleMisc::setTime_data()
{
    QTest::addColumn<QString>("modemValue");
    QTest::addColumn<QString>("action"); // "set", "cancel", "clock" (the computer's clock, then Set)
    QTest::addColumn<QString>("error");  // the error box before the dialog, if any
    // The modem's value is divided at its first two commas into date, time and zone, and whatever
    // follows the second comma is the zone, further commas included. "2001/11/02,08:07:06,+0100,x"
    // therefore shows "+0100,x".
    QTest::addColumn<QString>("shownZone");
    QTest::addColumn<QString>("sent"); // the setter's value; empty: nothing sent after the query

    QTest::newRow("three fields shown and sent back") << "2001/11/02,08:07:06,+0100"
                                                      << "set"
                                                      << ""
                                                      << "+0100"
                                                      << "2001/11/02,08:07:06,+0100";
    QTest::newRow("cancel sends nothing") << "2001/11/02,08:07:06,-0330"
                                          << "cancel"
                                          << ""
                                          << "-0330"
                                          << "";
    QTest::newRow("further commas stay in the zone") << "2001/11/02,08:07:06,+0100,x"
                                                     << "set"
                                                     << ""
                                                     << "+0100,x"
                                                     << "2001/11/02,08:07:06,+0100,x";
    // Without a comma there is no usable date, hence the empty quotes in the message. The zone
    // expected here is not the modem's +0530 but the one the row before left behind, so this row
    // depends on running after it. The "*" stands for a time known only during the run.
    QTest::newRow("no comma: the date error, then the dialog; the computer's clock")
        << "+0530"
        << "clock"
        << "'' ist kein gültiges Datum."
        << "+0100,x"
        << "*";
}

void TestConsoleMisc::setTime()
{
    QFETCH(QString, modemValue);
    QFETCH(QString, action);
    QFETCH(QString, error);
    QFETCH(QString, shownZone);
    QFETCH(QString, sent);

    TForm1& form = *m_form;
    m_modem->setSetting("Time", modemValue.toStdString());
    m_rig->clickTab(form.Misc_TabSheet);
    // A placeholder that differs from an empty list. If the dialog never appears, the later check
    // for an empty log fails instead of passing by accident.
    QStringList logWhenShown{"not shown"};
    QString zoneWhenShown;
    QString picked; // what the pickers held when "Set" was pressed
    // Called for each box, so in the row with the date error it sees the message box first. It
    // returns early for that one and acts only on the time dialog.
    m_rig->closer.onSeen = [&](const SeenBox& seen) {
        auto* dialog = ActiveModal<TSetTimeForm>();
        if (seen.kind != QLatin1String("TSetTimeForm") || !dialog)
            return;
        logWhenShown = ShownLog(form);
        zoneWhenShown = dialog->TimeZone_CBox->currentText();
        if (action == QLatin1String("cancel")) {
            QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
            return;
        }
        if (action == QLatin1String("clock"))
            QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
        // Read after the clock button and just before Set, so the expectation is exactly what the
        // dialog held. Comparing with the computer's clock after the test action could be off by a
        // second.
        picked = dialog->DatePicker->date().toString("yyyy/MM/dd") + "," +
                 dialog->TimePicker->time().toString("HH:mm:ss") + "," + zoneWhenShown;
        QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    };
    QTest::mouseClick(form.SetTime_BitBtn, Qt::LeftButton);

    const auto messages = m_rig->closer.messages();
    if (error.isEmpty()) {
        QCOMPARE(messages.size(), std::size_t(0));
    } else {
        QCOMPARE(messages.size(), std::size_t(1));
        QCOMPARE(messages[0].title, kTitle);
        QCOMPARE(messages[0].text, error);
    }
    QCOMPARE(m_rig->closer.count(QStringLiteral("TSetTimeForm")), 1);
    // By the time the dialog shows, the log view must be empty: neither the marker nor the
    // exchange of the time query may remain in it.
    QCOMPARE(logWhenShown, QStringList());
    QCOMPARE(zoneWhenShown, shownZone);
    if (sent == QLatin1String("*"))
        sent = picked;
    // The query goes out in every row, since the dialog is filled from its answer. The setter
    // follows only after Set; after a cancel the query stays the only line.
    QStringList wire{"AT+T TIME?"};
    if (!sent.isEmpty())
        wire << "AT+T TIME=\"" + sent + "\"";
    QCOMPARE(Wire(*m_modem), wire);
    if (sent.isEmpty())
        QCOMPARE(ShownLog(form), QStringList());
    // Puts back the time that getTime() compares with, so the value of the last row does not
    // linger in the shared modem.
    m_modem->setSetting("Time", "2026/12/20,14:05:09,+0100");
}

void TestConsoleMisc::settingButtonsSendDefaults_data()
{
    // Both this column and the next hold object names, which the test looks up with findChild(),
    // so they must match the names of the widgets in the window exactly.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("value"); // the value control, emptied first
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");

    QTest::newRow("speaker") << "SpeakerVolum_BitBtn"
                             << "SpeakerVolume_ComboBox"
                             << "AT+T Speaker=\"Off\""
                             << "Off";
    QTest::newRow("msn") << "MSN_BitBtn"
                         << "MSN_Edit"
                         << "AT+T MSN=\"*\""
                         << "*";
    QTest::newRow("redial") << "Redial_BitBtn"
                            << "Redial_CbBox"
                            << "AT+T Redial=\"0\""
                            << "0";
    QTest::newRow("redial delay") << "RedialDelay_BitBtn"
                                  << "RedialDelay_CbBx"
                                  << "AT+T RedialDelay=\"60\""
                                  << "60";
}

void TestConsoleMisc::settingButtonsSendDefaults()
{
    QFETCH(QString, button);
    QFETCH(QString, value);
    QFETCH(QString, line);
    QFETCH(QString, shown);

    TForm1& form = *m_form;
    m_rig->clickTab(form.Misc_TabSheet);
    auto* control = form.findChild<QWidget*>(value);
    // The value controls are of two kinds, each emptied in its own way: index -1 leaves a combo
    // box without a current item, while a line edit is cleared.
    if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setCurrentIndex(-1);
    else
        qobject_cast<QLineEdit*>(control)->clear();
    auto* pressed = form.findChild<QPushButton*>(button);
    QTest::mouseClick(pressed, Qt::LeftButton);

    QCOMPARE(Wire(*m_modem), QStringList{line});
    // The default must not only be sent but also appear in the control, so the window and the
    // modem agree afterwards. For the emptied redial delay that means "60" in both places.
    const QString now = qobject_cast<QComboBox*>(control) ? qobject_cast<QComboBox*>(control)->currentText()
                                                          : qobject_cast<QLineEdit*>(control)->text();
    QCOMPARE(now, shown);
    QCOMPARE(form.focusWidget(), static_cast<QWidget*>(pressed));
    QCOMPARE(ShownLog(form), (QStringList{line, "", "OK"})); // only this setting's exchange
}

void TestConsoleMisc::settingCheckBoxes()
{
    TForm1& form = *m_form;
    m_rig->clickTab(form.Misc_TabSheet);
    // The program clears the dial rules: nothing is sent.
    form.SetCheckBox(form.DialPulse_ChBox, false);
    // These calls also fix the starting point for the clicks below: both dial rules off, answering
    // on, verbose off. The expected lines follow from toggling each box once from there.
    form.SetCheckBox(form.WaitForDialTone_ChBox, false);
    form.SetCheckBox(form.AutoAnswer_CheckBox, true);
    form.SetCheckBox(form.Verbose_CBox, false);
    // Lets the event loop run for a moment, so that a command sent with a delay would be caught as
    // well.
    QTest::qWait(100);
    QCOMPARE(Wire(*m_modem), QStringList());

    // Either dial-rule box sends both rules as they now stand.
    QTest::mouseClick(form.DialPulse_ChBox, Qt::LeftButton);
    QTest::mouseClick(form.WaitForDialTone_ChBox, Qt::LeftButton);
    QTest::mouseClick(form.AutoAnswer_CheckBox, Qt::LeftButton);
    form.Verbose_CBox->setFocus();
    // The space bar toggles the focused box, which covers the keyboard way beside the three mouse
    // clicks.
    QTest::keyClick(form.Verbose_CBox, Qt::Key_Space);
    QCOMPARE(Wire(*m_modem), (QStringList{"AT+T DialRules=\"Pulse,NoWaitForDialTone\"",
                                          "AT+T DialRules=\"Pulse,WaitForDialTone\"", "AT+T Answer=\"Off\"",
                                          "AT+T VERBOSE=\"ON\""}));
    // Four commands went out but only the last exchange is shown, because each command starts the
    // log afresh.
    QCOMPARE(ShownLog(form), (QStringList{"AT+T VERBOSE=\"ON\"", "", "OK"}));
    // Asks the modem itself, which proves that the lines were accepted and not just sent. It keeps
    // its own spelling: "ON" on the wire is stored as "On".
    QCOMPARE(m_modem->setting("DialRules"), std::string("Pulse,WaitForDialTone"));
    QCOMPARE(m_modem->setting("Verbose"), std::string("On"));
}

void TestConsoleMisc::loadingSendsNoSetting()
{
    TForm1& form = *m_form;
    // Every check box changes state with this load.
    const bool verbose = form.Verbose_CBox->isChecked();
    // The present states are read rather than assumed, so the test does not depend on what
    // settingCheckBoxes() left behind.
    const bool answer = form.AutoAnswer_CheckBox->isChecked();
    const bool pulse = form.DialPulse_ChBox->isChecked();
    const bool wait = form.WaitForDialTone_ChBox->isChecked();
    m_modem->setSetting("Verbose", verbose ? "Off" : "On");
    m_modem->setSetting("Answer", answer ? "Off" : "On");
    // Inverts both rules in one value: with both boxes checked the modem gets
    // "Tone,NoWaitForDialTone", with neither it gets "Pulse,WaitForDialTone".
    m_modem->setSetting("DialRules", std::string(pulse ? "Tone" : "Pulse") +
                                         (wait ? ",NoWaitForDialTone" : ",WaitForDialTone"));
    // Probes and loads again. The boxes change because the program sets them, and that must not be
    // answered with setters that write the values back to the modem.
    form.Reset1->trigger();

    QCOMPARE(form.Verbose_CBox->isChecked(), !verbose);
    QCOMPARE(form.AutoAnswer_CheckBox->isChecked(), !answer);
    QCOMPARE(form.DialPulse_ChBox->isChecked(), !pulse);
    QCOMPARE(form.WaitForDialTone_ChBox->isChecked(), !wait);
    QStringList wire = Wire(*m_modem);
    QCOMPARE(wire.size(), 13); // ESC, Ctrl-Z, "AT" and the ten queries
    // An equals sign marks a line that could write something. Only the two setup commands of the
    // probe and the query form AT+T SEND=? are allowed to contain one.
    for (const QString& sent : wire)
        QVERIFY2(!sent.contains('=') || sent.startsWith("AT+VORN=") || sent.startsWith("AT+T ECHO=") ||
                     sent == "AT+T SEND=?",
                 qPrintable(sent));
}

void TestConsoleMisc::rawCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button"); // "ok", "cancel" or "escape"
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("lastLogLine"); // empty: the log as it was

    QTest::newRow("cancel") << "AT"
                            << "cancel" << QStringList() << "";
    QTest::newRow("escape") << "AT"
                            << "escape" << QStringList() << "";
    // The surrounding spaces must reach the modem untrimmed, even though it then answers ERROR.
    QTest::newRow("as typed") << " AT "
                              << "ok" << QStringList{" AT "} << "ERROR";
    QTest::newRow("an ERROR answer shows in the log, no message") << "ATZ"
                                                                  << "ok" << QStringList{"ATZ"} << "ERROR";
    // The opening part up to and including the quote is 10 characters, so 246 digits and the
    // closing quote make 257. The field stops at 255, which leaves room for 245 digits; the last
    // digit and the closing quote are lost, and the unterminated value earns an ERROR.
    QTest::newRow("a 256th character is refused")
        << "AT+T MSN=\"" + QString(246, '5') + "\""
        << "ok" << QStringList{"AT+T MSN=\"" + QString(245, '5')} << "ERROR";
    QTest::newRow("extended command") << "AT+T MSN=\"0301\""
                                      << "ok" << QStringList{"AT+T MSN=\"0301\""} << "OK";
}

void TestConsoleMisc::rawCommand()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QStringList, wire);
    QFETCH(QString, lastLogLine);

    TForm1& form = *m_form;
    const QStringList logBefore = ShownLog(form);
    // Differs from the expected empty text, so the test fails if the box never opened.
    QString fieldWhenOpened{"not opened"};
    QString title;
    QString prompt;
    QStringList buttons;
    int maxLength = 0;
    QPoint offCentre;
    m_rig->closer.onSeen = [&](const SeenBox& seen) {
        auto* box = ActiveModal<QDialog>();
        if (seen.kind != QLatin1String("TCommandBox") || !box)
            return;
        title = box->windowTitle();
        auto* field = box->findChild<QLineEdit*>();
        fieldWhenOpened = field->text();
        maxLength = field->maxLength();
        prompt = box->findChild<QLabel*>()->text();
        // The order found here is checked later as "OK" then "Abbrechen", and the cancel row
        // relies on it when it clicks the button at index 1.
        for (const QPushButton* b : box->findChildren<QPushButton*>())
            buttons << b->text();
        // Must be taken while the box is open. Centres of integer rectangles are rounded, so the
        // check below lets the horizontal and vertical offsets add up to 2 pixels.
        offCentre = box->frameGeometry().center() - box->screen()->availableGeometry().center();
        QTest::keyClicks(field, typed);
        if (button == QLatin1String("escape"))
            QTest::keyClick(field, Qt::Key_Escape);
        else if (button == QLatin1String("cancel"))
            QTest::mouseClick(box->findChildren<QPushButton*>().at(1), Qt::LeftButton);
        else
            QTest::keyClick(field, Qt::Key_Return);
    };
    form.Command1->trigger();

    QCOMPARE(title, QStringLiteral("Send Command to Modem"));
    QCOMPARE(prompt, QStringLiteral("Command"));
    QCOMPARE(buttons, (QStringList{"OK", "Abbrechen"}));
    QCOMPARE(fieldWhenOpened, QString()); // empty every time, not the last command
    QCOMPARE(maxLength, 255);
    QVERIFY2(offCentre.manhattanLength() <= 2, "centred on the screen");
    QCOMPARE(Wire(*m_modem), wire);
    // A cancelled box must leave the log exactly as it was, marker included; a command that was
    // sent replaces it, and its result code comes last.
    if (lastLogLine.isEmpty()) {
        QCOMPARE(ShownLog(form), logBefore);
    } else {
        QVERIFY(!ShownLog(form).contains("earlier line"));
        QCOMPARE(ShownLog(form).last(), lastLogLine);
    }
    // An ERROR answer to a raw command is reported in the log alone, without a message box.
    QCOMPARE(m_rig->closer.messages().size(), std::size_t(0));
}

void TestConsoleMisc::openFailureDetailReadsAtAGlance()
{
    TForm1& form = *m_form;
    const QString explanation =
        QStringLiteral("The device /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 "
                       "could not be opened.");
    const QString reason = QStringLiteral("Permission denied");
    int paragraphWidth = 0;
    int longestLine = 0;
    // The label exists only while the box is open, so its width is measured here. It is found by
    // the object name QMessageBox gives to its informative text.
    m_rig->closer.onSeen = [&](const SeenBox&) {
        auto* box = ActiveModal<QMessageBox>();
        auto* paragraph =
            box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")) : nullptr;
        if (!paragraph)
            return;
        paragraphWidth = paragraph->width();
        // The width the explanation needs as one unbroken line in the label's own font. A label at
        // least this wide does not have to wrap it.
        longestLine = paragraph->fontMetrics().horizontalAdvance(explanation);
    };
    form.showError("can not open COM1", (explanation + "\n" + reason).toStdString());

    const auto messages = m_rig->closer.messages();
    QCOMPARE(messages.size(), std::size_t(1));
    QCOMPARE(messages[0].title, QStringLiteral("Fehler"));
    QCOMPARE(messages[0].text, QStringLiteral("can not open COM1"));
    QCOMPARE(messages[0].detail, explanation + "\n" + reason);
    // The longest line of the detail is not broken.
    QVERIFY2(paragraphWidth >= longestLine,
             qPrintable(QString("%1 < %2").arg(paragraphWidth).arg(longestLine)));
}

void TestConsoleMisc::commandRefusalTipLeavesTheButtonsInView()
{
    TForm1& form = *m_form;
    QString tipText;
    QRect tip;
    QList<QRect> buttons;
    m_rig->closer.onSeen = [&](const SeenBox& seen) {
        auto* box = ActiveModal<QDialog>();
        if (seen.kind != QLatin1String("TCommandBox") || !box)
            return;
        auto* field = box->findChild<QLineEdit*>();
        // The check mark has no key of its own, so the event is built by hand with key code 0 and
        // the character as its text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0x2713)));
        // sendEvent() delivers the key at once, so a tip raised in response can already be found
        // by the search that follows.
        QApplication::sendEvent(field, &press);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // Qt's tool tip class is private and can be recognised only by its class name. It
            // derives from QLabel, which makes the cast for its text valid.
            if (top->inherits("QTipLabel") && top->isVisible()) {
                tip = top->geometry();
                tipText = static_cast<QLabel*>(top)->text();
            }
        }
        // The tip is a top-level widget with its geometry in screen coordinates, so the buttons
        // are converted to the same coordinates before the rectangles are compared.
        for (const QPushButton* b : box->findChildren<QPushButton*>())
            buttons << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
        // Closes the box without sending, so that trigger() can return.
        QTest::keyClick(field, Qt::Key_Escape);
    };
    form.Command1->trigger();

    QVERIFY2(tipText.contains(QStringLiteral("U+2713")), qPrintable(tipText));
    QCOMPARE(buttons.size(), 2);
    for (const QRect& button : buttons)
        QVERIFY2(!tip.intersects(button), "the tip covers a button of the box");
}

// The command line goes out as typed: a pasted ESC or Ctrl-Z stays in it,
// unlike in the fields, while a character outside the code page is refused.
void TestConsoleMisc::commandBoxTakesControlCharacters()
{
    TForm1& form = *m_form;
    QString taken;
    QString refused;
    m_rig->closer.onSeen = [&](const SeenBox& seen) {
        auto* box = ActiveModal<QDialog>();
        if (seen.kind != QLatin1String("TCommandBox") || !box)
            return;
        auto* field = box->findChild<QLineEdit*>();
        QGuiApplication::clipboard()->setText(QStringLiteral("AT\x1b\x1a"));
        // Pasting puts the ESC character itself into the field. Typed as a key it would act as
        // Escape and close the box.
        field->paste();
        taken = field->text();
        QGuiApplication::clipboard()->setText(QStringLiteral(u"\u2713"));
        field->paste();
        // A refused paste must change nothing, so the text has to equal what the first paste left,
        // control characters included.
        refused = field->text();
        QTest::keyClick(field, Qt::Key_Escape);
    };
    form.Command1->trigger();

    QCOMPARE(taken, QStringLiteral("AT\x1b\x1a"));
    QCOMPARE(refused, taken);
    // The box was left with Escape, so none of the pasted text may have reached the modem.
    QCOMPARE(Wire(*m_modem), QStringList());
}

QTEST_MAIN(TestConsoleMisc)
#include "tst_console_misc.moc"
