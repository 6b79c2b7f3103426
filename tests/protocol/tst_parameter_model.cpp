// The parameter model: start values, choices set by value, the SMS To digits
// rule, the TransMode page defaults and the POP3-before-SMTP condition.

#include "ParameterSet.h"

#include <QtTest/QtTest>

#include <string>

using namespace mero;

namespace {

// Turns a list into a type that QCOMPARE can print entry by entry when a row fails.
QStringList ToQStringList(ItemList list)
{
    QStringList out;
    // A string_view need not end in a zero byte, so its length is passed along with the pointer.
    for (const std::string_view item : list)
        out << QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size()));
    return out;
}

ItemList ListByName(const QString& name)
{
    if (name == QLatin1String("SmsType"))
        return items::SmsType;
    if (name == QLatin1String("Com"))
        return items::TransModeCom;
    if (name == QLatin1String("Baud"))
        return items::TransModeBaud;
    if (name == QLatin1String("DataBits"))
        return items::TransModeDataBits;
    if (name == QLatin1String("Parity"))
        return items::TransModeParity;
    if (name == QLatin1String("StopBits"))
        return items::TransModeStopBits;
    if (name == QLatin1String("Handshake"))
        return items::TransModeHandshake;
    if (name == QLatin1String("Speaker"))
        return items::Speaker;
    if (name == QLatin1String("Redial"))
        return items::Redial;
    if (name == QLatin1String("RedialDelay"))
        return items::RedialDelay;
    // Ends the run on a name that no branch knows; as qFatal does not return, no list has to be
    // made up for that case.
    qFatal("unknown list %s", qPrintable(name));
}

} // namespace

// The tests work on plain model objects, without any modem dialogue. They fix the start values and
// the item lists first, then the rules by which a value becomes a position, and last the rules
// that work on whole groups.
class TestParameterModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshModel();
    void itemLists_data();
    void itemLists();
    void choicePosition();
    void setComboBoxItem_data();
    void setComboBoxItem();
    void smsToKeepsDigits_data();
    void smsToKeepsDigits();
    void transModeDefaults();
    void transModeDefaultsLeaveValuesAlone();
    void pbsAvailable_data();
    void pbsAvailable();
};

void TestParameterModel::freshModel()
{
    const ParameterSet m;
    // These three are the fields that do not start out empty or off; the loops below go through
    // the others. The loops name their fields one by one, so a field added to the model is checked
    // only once it is listed there.
    QCOMPARE(m.Sms.Type, std::string("auto"));
    QCOMPARE(m.Misc.MSN, std::string("*"));
    QVERIFY(m.Misc.Answer);

    for (const std::string* text : {&m.All.DialPrefix,
                                    &m.All.ModemName,
                                    &m.All.ModemNumber,
                                    &m.Sms.ServiceCentreNumber,
                                    &m.Sms.To.str(),
                                    &m.Express.Dial,
                                    &m.Express.To,
                                    &m.Express.From,
                                    &m.Fax.Dial,
                                    &m.EMail.Dial,
                                    &m.EMail.To,
                                    &m.EMail.From,
                                    &m.EMail.PPPUser,
                                    &m.EMail.PPPPassword,
                                    &m.EMail.SMTPMailserver,
                                    &m.Pop3.Dial,
                                    &m.Pop3.PPPUser,
                                    &m.Pop3.PPPPassword,
                                    &m.Pop3.Username,
                                    &m.Pop3.Password,
                                    &m.Pop3.POP3Mailserver,
                                    &m.TransMode.Keep,
                                    &m.TransMode.Password})
        QVERIFY(text->empty());

    // No choice is a state of its own: the position is none and the text is empty, rather than the
    // first item being preselected.
    for (const Choice* choice : {&m.TransMode.Com, &m.TransMode.Baudrate, &m.TransMode.DataBits,
                                 &m.TransMode.Parity, &m.TransMode.StopBits, &m.TransMode.Handshake,
                                 &m.Misc.Speaker, &m.Misc.Redial, &m.Misc.RedialDelay}) {
        QVERIFY(choice->isNone());
        QCOMPARE(choice->text(), std::string());
    }

    for (const bool flag : {m.EMail.PbS, m.Pop3.NoDeleteMsg, m.TransMode.Enabled, m.Misc.Verbose,
                            m.Misc.DialPulse, m.Misc.WaitForDialTone})
        QVERIFY(!flag);
}

void TestParameterModel::itemLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");

    // The order matters as much as the words, because choices are stored by position and other
    // tests select by number, such as 3 for "Max".
    QTest::newRow("SmsType") << "SmsType" << QStringList{"auto", "PSTN"};
    // "MB" takes position 0, so the number in each of the other names equals its position: "C15"
    // is at 15.
    QTest::newRow("Com") << "Com" << QStringList{"MB", "C1", "C2",  "C3",  "C4",  "C5",  "C6",  "C7",
                                                 "C8", "C9", "C10", "C11", "C12", "C13", "C14", "C15"};
    QTest::newRow("Baud") << "Baud" << QStringList{"300",  "600",   "1200",  "2400",  "4800",
                                                   "9600", "19200", "38400", "57600", "115200"};
    QTest::newRow("DataBits") << "DataBits" << QStringList{"7", "8"};
    QTest::newRow("Parity") << "Parity" << QStringList{"none", "even", "odd"};
    QTest::newRow("StopBits with comma") << "StopBits" << QStringList{"1", "1,5", "2"};
    QTest::newRow("Handshake") << "Handshake" << QStringList{"NONE", "RTSCTS", "XONXOFF", "DTRDSR", "HALF",
                                                             "FULL", "HALFX",  "FULLX",   "SUCOM"};
    QTest::newRow("Speaker") << "Speaker" << QStringList{"Off", "Min", "Middle", "Max"};
    // The blank is the eleventh item, at position 10, and can be chosen like a digit.
    QTest::newRow("Redial ends in a blank")
        << "Redial" << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " "};
    QTest::newRow("RedialDelay") << "RedialDelay" << QStringList{"30",  "45",  "60",  "90",  "120", "150",
                                                                 "180", "210", "240", "270", "300"};
}

void TestParameterModel::itemLists()
{
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    QCOMPARE(ToQStringList(ListByName(list)), expected);
}

void TestParameterModel::choicePosition()
{
    Choice speaker{items::Speaker};
    speaker.selectPosition(3);
    QCOMPARE(speaker.text(), std::string("Max"));
    // The list has four items, so 4 is one past the end. A position out of range clears the
    // choice; it is not pulled back to the last item.
    speaker.selectPosition(4);
    QVERIFY(speaker.isNone());
    // A valid item is chosen first, so that the check after -2 shows the old choice being cleared
    // and not merely a choice that was empty all along.
    speaker.selectPosition(1);
    speaker.selectPosition(-2);
    QVERIFY(speaker.isNone());
    QCOMPARE(speaker.text(), std::string());
}

void TestParameterModel::setComboBoxItem_data()
{
    // "before" is the position held when the value arrives and "position" the one expected
    // afterwards, with -1 for none. Rows that start at a real item show that a failed match does
    // not keep the old choice.
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("before");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("position");

    QTest::newRow("speaker max reads Max") << "Speaker" << -1 << QByteArray("max") << 3;
    QTest::newRow("speaker MIDDLE") << "Speaker" << -1 << QByteArray("MIDDLE") << 2;
    QTest::newRow("no match clears a choice") << "Speaker" << 2 << QByteArray("Loud") << -1;
    // The value is compared whole and untrimmed, so one extra blank is enough to miss "Max".
    QTest::newRow("trailing blank does not match") << "Speaker" << -1 << QByteArray("Max ") << -1;
    QTest::newRow("empty value clears") << "Speaker" << 1 << QByteArray() << -1;
    QTest::newRow("redial blank is the eleventh item") << "Redial" << -1 << QByteArray(" ") << 10;
    // The value is compared as text. "10" is not taken as a position, although position 10 exists,
    // and it does not match the item "1" by its beginning.
    QTest::newRow("redial 10 matches nothing") << "Redial" << 4 << QByteArray("10") << -1;
    QTest::newRow("stop bits 1.5 with a dot") << "StopBits" << -1 << QByteArray("1.5") << -1;
    QTest::newRow("stop bits 1,5 with a comma") << "StopBits" << -1 << QByteArray("1,5") << 1;
    // The whole item has to match, so "c1" finds "C1" at position 1 and is not confused with "C10"
    // to "C15", which begin the same way.
    QTest::newRow("com c1 is not c10") << "Com" << -1 << QByteArray("c1") << 1;
    QTest::newRow("com c15") << "Com" << -1 << QByteArray("c15") << 15;
    QTest::newRow("handshake lower case") << "Handshake" << -1 << QByteArray("xonxoff") << 2;
    // Byte 0xC5 is the letter E (0x45) with the top bit set. A comparison that dropped that bit
    // would take the value for "NONE"; here it must match nothing.
    QTest::newRow("only ASCII letters fold") << "Handshake" << -1 << QByteArray("NON\xC5") << -1;
}

void TestParameterModel::setComboBoxItem()
{
    QFETCH(QString, list);
    QFETCH(int, before);
    QFETCH(QByteArray, value);
    QFETCH(int, position);

    Choice choice{ListByName(list)};
    choice.selectPosition(before);
    SetComboBoxItem(choice, value.toStdString());
    QCOMPARE(choice.position(), position);
    // The text must be the spelling of the list, not the one passed in. The check is skipped for
    // -1, which would index outside the list.
    if (position >= 0)
        QCOMPARE(choice.text(), std::string(choice.items()[static_cast<std::size_t>(position)]));
}

void TestParameterModel::smsToKeepsDigits_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("kept");

    // Plus sign, blanks, brackets and hyphen drop out and the digits keep their order: 49, 171,
    // 555, 12 and 34 become 491715551234.
    QTest::newRow("plus, blanks, brackets")
        << QByteArray("+49 (171) 555-12 34") << QByteArray("491715551234");
    QTest::newRow("digits stay") << QByteArray("0123456789") << QByteArray("0123456789");
    QTest::newRow("letters only") << QByteArray("abc") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Byte 0xB2 is a superscript two in Latin-1 and must not pass as a digit. The literal is split
    // because the hex escape would otherwise take the "3" as a further digit of its own.
    QTest::newRow("8-bit superscript two is no digit") << QByteArray("1\xB2"
                                                                     "3")
                                                       << QByteArray("13");
}

void TestParameterModel::smsToKeepsDigits()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, kept);
    // The rule is tested twice: here as a function, and below through the To field, which applies
    // it on plain assignment so that callers need not filter first.
    QCOMPARE(DigitsOnly(typed.toStdString()), kept.toStdString());

    SmsGroup sms;
    sms.To = typed.toStdString();
    QCOMPARE(sms.To.str(), kept.toStdString());
}

void TestParameterModel::transModeDefaults()
{
    TransModeGroup g;
    // Com, Enabled and Password are set beforehand to show that the defaults fill only what is
    // missing and leave the switch and the password as they are.
    SetComboBoxItem(g.Com, "C3");
    g.Enabled = true;
    g.Password = "secret";

    ApplyTransModeDefaults(g);

    QCOMPARE(g.Com.text(), std::string("C3"));
    QCOMPARE(g.Baudrate.text(), std::string("9600"));
    QCOMPARE(g.DataBits.text(), std::string("8"));
    QCOMPARE(g.Parity.position(), 0);
    QCOMPARE(g.StopBits.text(), std::string("1"));
    QCOMPARE(g.Handshake.text(), std::string("RTSCTS"));
    QCOMPARE(g.Keep, std::string("0"));
    QVERIFY(g.Enabled);
    QCOMPARE(g.Password, std::string("secret"));

    // With nothing chosen, Com becomes "MB". Enabled and Password have no default and stay off and
    // empty.
    TransModeGroup fresh;
    ApplyTransModeDefaults(fresh);
    QCOMPARE(fresh.Com.text(), std::string("MB"));
    QVERIFY(!fresh.Enabled);
    QVERIFY(fresh.Password.empty());
}

void TestParameterModel::transModeDefaultsLeaveValuesAlone()
{
    TransModeGroup g;
    // Each value set here differs from its default, for example 300 against 9600 and "5" against
    // "0", so any overwriting would show in the comparison below.
    SetComboBoxItem(g.Com, "C2");
    SetComboBoxItem(g.Baudrate, "300");
    SetComboBoxItem(g.DataBits, "7");
    g.Parity.selectPosition(2);
    SetComboBoxItem(g.StopBits, "2");
    SetComboBoxItem(g.Handshake, "SUCOM");
    g.Keep = "5";
    const TransModeGroup before = g;

    ApplyTransModeDefaults(g);
    QVERIFY(g == before);
    QCOMPARE(g.Parity.text(), std::string("odd"));
}

void TestParameterModel::pbsAvailable_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<bool>("available");

    // The dial-up fields are no part of the condition: Dial and PPPUser stay empty in this row and
    // the answer is still true.
    QTest::newRow("all three") << QByteArray("u") << QByteArray("p") << QByteArray("pop.example") << true;
    QTest::newRow("no user name") << QByteArray() << QByteArray("p") << QByteArray("pop.example") << false;
    QTest::newRow("no password") << QByteArray("u") << QByteArray() << QByteArray("pop.example") << false;
    QTest::newRow("no server") << QByteArray("u") << QByteArray("p") << QByteArray() << false;
    // Only emptiness counts. The values are not trimmed, so a single blank in each field is
    // enough.
    QTest::newRow("a blank counts as filled")
        << QByteArray(" ") << QByteArray(" ") << QByteArray(" ") << true;
}

void TestParameterModel::pbsAvailable()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, server);
    QFETCH(bool, available);

    Pop3Group pop3;
    pop3.Username = username.toStdString();
    pop3.Password = password.toStdString();
    pop3.POP3Mailserver = server.toStdString();
    // This makes the "no password" row meaningful: if the condition read PPPPassword by mistake,
    // that row would come out true instead of false.
    pop3.PPPPassword = "ppp"; // the dial-up password is not the POP3 one
    QCOMPARE(PbSAvailable(pop3), available);
}

QTEST_GUILESS_MAIN(TestParameterModel)
#include "tst_parameter_model.moc"
