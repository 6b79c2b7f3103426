// Reading the modem's parameters back out of log lines: the group lookup (last
// line wins, keys after a letter passed over, values cut at ";" or the closing
// quote), the setting lookup (first quoted line wins), the Format split, the
// whole parse and the masking of passwords in the log view.

#include "AnswerParser.h"
#include "ModelDump.h"

#include <QtTest/QtTest>

using namespace mero;
using mero::test::Dump;
using mero::test::Lines;

namespace {

// A model in which every field differs from what an empty log gives, so that a
// parse that forgets a field shows up.
ParameterSet BusyModel()
{
    // The braced groups below are filled by position, and nearly all their members are strings.
    // Reordering members in a group would therefore still compile but put values into the wrong
    // fields.
    ParameterSet m;
    m.All = {"9", "Office", "0301"};
    m.Sms.ServiceCentreNumber = "0171";
    m.Sms.To = "555";
    m.Sms.Type = "PSTN";
    m.Express = {"0", "4711", "Desk"};
    m.Fax.Dial = "0";
    // The order is Dial, To, From, PPPUser, PPPPassword, SMTPMailserver, PbS.
    m.EMail = {"0", "a@b", "c@d", "user", "pw", "smtp", true};
    m.Pop3 = {"0", "user", "pw", "name", "pass", "pop", true};
    m.TransMode.Enabled = true;
    SetComboBoxItem(m.TransMode.Com, "C2");
    SetComboBoxItem(m.TransMode.Baudrate, "300");
    SetComboBoxItem(m.TransMode.DataBits, "7");
    // Parity is chosen by position, not text: 0 is none, 1 even and 2 odd, as the Format rows
    // below show.
    m.TransMode.Parity.selectPosition(2);
    SetComboBoxItem(m.TransMode.StopBits, "2");
    SetComboBoxItem(m.TransMode.Handshake, "SUCOM");
    m.TransMode.Keep = "5";
    m.TransMode.Password = "tm";
    m.Misc.Verbose = true;
    SetComboBoxItem(m.Misc.Speaker, "Max");
    m.Misc.MSN = "123";
    m.Misc.Answer = true;
    SetComboBoxItem(m.Misc.Redial, "3");
    SetComboBoxItem(m.Misc.RedialDelay, "90");
    m.Misc.DialPulse = true;
    m.Misc.WaitForDialTone = true;
    return m;
}

// Parses into a model that is already full, so a field the parser leaves alone keeps its busy
// value and fails the comparison.
ParameterSet Parsed(const QByteArrayList& lines)
{
    ParameterSet m = BusyModel();
    ParseModemParameters(Lines(lines), m);
    return m;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row. Column names and types
// must match the QFETCH lines of that slot, or the test stops at run time.
class TestAnswerParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupValue_data();
    void groupValue();
    void settingValue_data();
    void settingValue();
    void transModeFormat_data();
    void transModeFormat();
    void emptyLogEmptiesModel();
    void probeLog();
    void valuesOfOneGroupFromDifferentLines();
    void flagWords_data();
    void flagWords();
    void smsType_data();
    void smsType();
    void settingsThroughChoices();
    void maskSecrets_data();
    void maskSecrets();
};

// Each row gives a log, the group word, the key and the expected value. An empty expectation
// covers both a key that is not found and one whose value is empty.
void TestAnswerParser::groupValue_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    // PPPPassword stands before Password here, so a plain search for "Password:" would hit the
    // longer key first and return "pp" instead of "pw".
    const QByteArray pop3 = "AT+T SEND=\"POP3; Dial:0; PPPUser:pu; PPPPassword:pp; Username:un; Password:pw; "
                            "POP3Mailserver:pop.example; Flags:d\"";
    QTest::newRow("PPPPassword has its own value")
        << QByteArrayList{pop3} << QByteArray("POP3") << QByteArray("PPPPassword") << QByteArray("pp");
    QTest::newRow("Password inside PPPPassword is passed over")
        << QByteArrayList{pop3} << QByteArray("POP3") << QByteArray("Password") << QByteArray("pw");
    // With no separate Password key the result has to be empty, not the PPP password.
    QTest::newRow("only PPPPassword present") << QByteArrayList{"POP3; PPPPassword:pp; Flags:d"}
                                              << QByteArray("POP3") << QByteArray("Password") << QByteArray();
    // No semicolon follows the last pair, so the closing quote ends the value: Flags:d" gives "d".
    QTest::newRow("last value closed by the quote")
        << QByteArrayList{pop3} << QByteArray("POP3") << QByteArray("Flags") << QByteArray("d");
    QTest::newRow("later line wins") << QByteArrayList{"ALL; DialPrefix:1; ModemName:a;",
                                                       "ALL; DialPrefix:2; ModemName:b;"}
                                     << QByteArray("ALL") << QByteArray("DialPrefix") << QByteArray("2");
    // A line that has the group word but not the key contributes nothing. It must not overwrite
    // the "1" with an empty value.
    QTest::newRow("line without the key keeps the earlier value")
        << QByteArrayList{"ALL; DialPrefix:1;", "ALL; ModemName:b;"} << QByteArray("ALL")
        << QByteArray("DialPrefix") << QByteArray("1");
    // The group word is matched as plain text anywhere in the line, so "CALL" counts as "ALL".
    QTest::newRow("ALL inside CALL") << QByteArrayList{"CALL DialPrefix:7;"} << QByteArray("ALL")
                                     << QByteArray("DialPrefix") << QByteArray("7");
    QTest::newRow("line without the group word is ignored")
        << QByteArrayList{"ALL; DialPrefix:1;", "DialPrefix:2;"} << QByteArray("ALL")
        << QByteArray("DialPrefix") << QByteArray("1");
    QTest::newRow("group word case counts") << QByteArrayList{"all; DialPrefix:1;"} << QByteArray("ALL")
                                            << QByteArray("DialPrefix") << QByteArray();
    QTest::newRow("key case counts") << QByteArrayList{"ALL; dialprefix:1;"} << QByteArray("ALL")
                                     << QByteArray("DialPrefix") << QByteArray();
    // "DialPrefix :1" does not match because of the blank before the colon, and the search goes on
    // within the same line to find "2".
    QTest::newRow("key needs its colon right after")
        << QByteArrayList{"ALL; DialPrefix :1; DialPrefix:2;"} << QByteArray("ALL")
        << QByteArray("DialPrefix") << QByteArray("2");
    // Values are not trimmed.
    QTest::newRow("blank after the colon is kept")
        << QByteArrayList{"ALL; DialPrefix: 0;"} << QByteArray("ALL") << QByteArray("DialPrefix")
        << QByteArray(" 0");
    // There is no escape for a semicolon within a value, so "a;b" comes back as "a".
    QTest::newRow("value cut at the first semicolon")
        << QByteArrayList{"ALL; ModemName:a;b; ModemNumber:1\""} << QByteArray("ALL")
        << QByteArray("ModemName") << QByteArray("a");
    // The semicolon is looked for first, and the quote counts only when no semicolon follows. A
    // quote inside the value therefore survives: x"y; gives x"y.
    QTest::newRow("semicolon before the quote ends the value")
        << QByteArrayList{"ALL; ModemName:x\"y;\""} << QByteArray("ALL") << QByteArray("ModemName")
        << QByteArray("x\"y");
    // With neither a semicolon nor a quote after it, the value may be cut short, so "0301" is
    // dropped rather than returned in part.
    QTest::newRow("unterminated value is empty")
        << QByteArrayList{"ALL; ModemNumber:0301"} << QByteArray("ALL") << QByteArray("ModemNumber")
        << QByteArray();
    // The second line does hold the key, so its empty result replaces "0301". This differs from a
    // line without the key, which changes nothing.
    QTest::newRow("unterminated value empties an earlier one")
        << QByteArrayList{"AT+T SEND=\"ALL; ModemNumber:0301\"", "ALL; ModemNumber:0302"} << QByteArray("ALL")
        << QByteArray("ModemNumber") << QByteArray();
    QTest::newRow("empty value empties an earlier one")
        << QByteArrayList{"ALL; DialPrefix:9;", "ALL; DialPrefix:;"} << QByteArray("ALL")
        << QByteArray("DialPrefix") << QByteArray();
    // At position 0 there is no preceding character to test. The row also shows that the group
    // word may come after the key.
    QTest::newRow("key at the very start of the line")
        << QByteArrayList{"DialPrefix:4; ALL"} << QByteArray("ALL") << QByteArray("DialPrefix")
        << QByteArray("4");
    // Just a letter in front rules a key out; digits, quotes and blanks do not.
    QTest::newRow("key right after a digit is taken")
        << QByteArrayList{"SMS 9To:12;"} << QByteArray("SMS") << QByteArray("To") << QByteArray("12");
    QTest::newRow("key right after a quote is taken")
        << QByteArrayList{"Fax \"Dial:5;"} << QByteArray("Fax") << QByteArray("Dial") << QByteArray("5");
    // Rejecting XTo does not give up the line: the search moves on and takes To:2.
    QTest::newRow("key after a letter, then a taken one")
        << QByteArrayList{"Express; XTo:1; To:2;"} << QByteArray("Express") << QByteArray("To")
        << QByteArray("2");
    // The byte 0xE4 does not count as a letter in this check. In the literal, the hex escape ends
    // at "T" because that is not a hex digit.
    QTest::newRow("key after an 8-bit letter is taken")
        << QByteArrayList{"Express \xE4To:3;"} << QByteArray("Express") << QByteArray("To")
        << QByteArray("3");
    // Within one line the first match wins, while across lines the last one does.
    QTest::newRow("first taken occurrence of a line decides")
        << QByteArrayList{"Fax; Dial:1; Dial:2;"} << QByteArray("Fax") << QByteArray("Dial")
        << QByteArray("1");
    // ReDial is refused because of the "e" before "Dial", so the second line counts as having no
    // key and "1" stays.
    QTest::newRow("rejected line keeps the earlier value")
        << QByteArrayList{"Fax; Dial:1;", "Fax; ReDial:2;"} << QByteArray("Fax") << QByteArray("Dial")
        << QByteArray("1");
    // The semicolon directly before a key is enough to separate it, with no blank needed.
    QTest::newRow("TransMode pairs without blanks")
        << QByteArrayList{"AT+T SEND=\"TransMode;Enabled:On;Com:C2;Keep:0;Password:x\""}
        << QByteArray("TransMode") << QByteArray("Password") << QByteArray("x");
    QTest::newRow("empty log") << QByteArrayList{} << QByteArray("ALL") << QByteArray("DialPrefix")
                               << QByteArray();
}

void TestAnswerParser::groupValue()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    // The lookup is called directly, without a model, so a failure here points at the text search
    // and not at the assignment of fields.
    QCOMPARE(GetGroupValue(Lines(lines), group.toStdString(), key.toStdString()), value.toStdString());
}

// These rows cover answers of the form +T Name: "value". Unlike the group lookup, the search ends
// at the first line that yields a quoted value.
void TestAnswerParser::settingValue_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");

    // The echoed query spells the name in capitals and so does not match; the answer on the second
    // line does.
    QTest::newRow("modem answer") << QByteArrayList{"AT+T SPEAKER?", "+T Speaker: \"Max\"", "OK"}
                                  << QByteArray("Speaker") << QByteArray("Max");
    // "AT+T Speaker:" contains "+T Speaker:", so the same lookup serves lines from a parameter-set
    // file.
    QTest::newRow("parameter-set file line")
        << QByteArrayList{"AT+T Speaker:\"Min\""} << QByteArray("Speaker") << QByteArray("Min");
    QTest::newRow("earlier line wins") << QByteArrayList{"+T Speaker: \"Min\"", "+T Speaker: \"Max\""}
                                       << QByteArray("Speaker") << QByteArray("Min");
    // One quote is not a value, so the search carries on to the next line and returns "456".
    QTest::newRow("line without two quotes is passed over")
        << QByteArrayList{"+T MSN: \"123", "+T MSN: \"456\""} << QByteArray("MSN") << QByteArray("456");
    // Empty quotes are a complete value. The search stops there and does not go on to "9".
    QTest::newRow("empty quotes end the search")
        << QByteArrayList{"+T MSN: \"\"", "+T MSN: \"9\""} << QByteArray("MSN") << QByteArray();
    // The colon belongs to the match, which keeps "Redial:" from hitting "RedialDelay:".
    QTest::newRow("Redial is not RedialDelay") << QByteArrayList{"+T RedialDelay: \"90\"", "+T Redial: \"3\""}
                                               << QByteArray("Redial") << QByteArray("3");
    QTest::newRow("RedialDelay is not Redial") << QByteArrayList{"+T Redial: \"3\"", "+T RedialDelay: \"90\""}
                                               << QByteArray("RedialDelay") << QByteArray("90");
    QTest::newRow("name case counts") << QByteArrayList{"+T speaker: \"Max\"", "AT+T SPEAKER=\"Max\""}
                                      << QByteArray("Speaker") << QByteArray();
    // Each of the three lines breaks the prefix in its own way: a small t, no blank, and two
    // blanks.
    QTest::newRow("capital T and one blank")
        << QByteArrayList{"+t Speaker: \"Max\"", "+TSpeaker:\"Max\"", "+T  Speaker:\"Max\""}
        << QByteArray("Speaker") << QByteArray();
    QTest::newRow("setter with = is no answer")
        << QByteArrayList{"AT+T Speaker=\"Max\""} << QByteArray("Speaker") << QByteArray();
    // Quotes are looked for after the name, so "x" is ignored, and the bare 5 behind the name is
    // no value.
    QTest::newRow("quotes before the name do not count")
        << QByteArrayList{"\"x\" +T MSN: 5"} << QByteArray("MSN") << QByteArray();
    QTest::newRow("text between colon and quote is skipped")
        << QByteArrayList{"+T DialRules: is \"Pulse,WaitForDialTone\" now"} << QByteArray("DialRules")
        << QByteArray("Pulse,WaitForDialTone");
    QTest::newRow("blanks inside the quotes are kept")
        << QByteArrayList{"+T MSN: \" 12 \""} << QByteArray("MSN") << QByteArray(" 12 ");
    // Here the quotes alone delimit the value, whereas a group value would end at the semicolon.
    QTest::newRow("semicolon inside the quotes is kept")
        << QByteArrayList{"+T MSN: \"1;2\""} << QByteArray("MSN") << QByteArray("1;2");
    QTest::newRow("empty log") << QByteArrayList{} << QByteArray("Verbose") << QByteArray();
}

void TestAnswerParser::settingValue()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QCOMPARE(GetSettingValue(Lines(lines), name.toStdString()), value.toStdString());
}

// The first character gives the data bits, the second the parity and the rest the stop bits. The
// parity column holds the position in the choice, not a letter.
void TestAnswerParser::transModeFormat_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QByteArray>("stopBits");

    QTest::newRow("empty is 8N1") << QByteArray() << QByteArray("8") << 0 << QByteArray("1");
    QTest::newRow("single digit 8 is 8N1") << QByteArray("8") << QByteArray("8") << 0 << QByteArray("1");
    // Fewer than three characters means the whole default, so the 7 and the E are not used even
    // though they would be valid.
    QTest::newRow("two characters are 8N1") << QByteArray("7E") << QByteArray("8") << 0 << QByteArray("1");
    QTest::newRow("8o2") << QByteArray("8o2") << QByteArray("8") << 2 << QByteArray("2");
    QTest::newRow("7E1") << QByteArray("7E1") << QByteArray("7") << 1 << QByteArray("1");
    QTest::newRow("lower-case e") << QByteArray("7e2") << QByteArray("7") << 1 << QByteArray("2");
    // 9 is not an offered value, so the data bits become none, which reads as empty text. The
    // other two parts are still taken.
    QTest::newRow("9N1 has no data bits") << QByteArray("9N1") << QByteArray() << 0 << QByteArray("1");
    QTest::newRow("8N1,5") << QByteArray("8N1,5") << QByteArray("8") << 0 << QByteArray("1,5");
    // Stop bits must match an offered item exactly, and that item is written "1,5" with a comma.
    QTest::newRow("8N1.5 has no stop bits") << QByteArray("8N1.5") << QByteArray("8") << 0 << QByteArray();
    QTest::newRow("other parity letter is none")
        << QByteArray("8X2") << QByteArray("8") << 0 << QByteArray("2");
    // Splitting by position gives "N", "1" and ",5". None of these fits its part, so data and stop
    // bits are empty and parity falls back to 0.
    QTest::newRow("N1,5 without data bits") << QByteArray("N1,5") << QByteArray() << 0 << QByteArray();
    QTest::newRow("stop bits with a trailing blank")
        << QByteArray("8N2 ") << QByteArray("8") << 0 << QByteArray();
}

void TestAnswerParser::transModeFormat()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, dataBits);
    QFETCH(int, parity);
    QFETCH(QByteArray, stopBits);

    // Start from other values: every part is assigned.
    TransModeGroup g;
    // The start is 7, even, 2, which differs from 8N1 in all three parts. The default rows
    // therefore fail if one of them is left untouched.
    SetComboBoxItem(g.DataBits, "7");
    g.Parity.selectPosition(1);
    SetComboBoxItem(g.StopBits, "2");

    ParseTransModeParameters(format.toStdString(), g);
    QCOMPARE(g.DataBits.text(), dataBits.toStdString());
    QCOMPARE(g.Parity.position(), parity);
    QCOMPARE(g.StopBits.text(), stopBits.toStdString());
}

void TestAnswerParser::emptyLogEmptiesModel()
{
    // Begins with a default model and sets the fields for which the empty-log result is spelled
    // out. The rest must come back from the busy model with their default values.
    ParameterSet expected;
    expected.Misc.MSN.clear();
    expected.Misc.Answer = false;
    // A log without a Format pair is read as an empty format, which means 8N1.
    SetComboBoxItem(expected.TransMode.DataBits, "8");
    expected.TransMode.Parity.selectPosition(0);
    SetComboBoxItem(expected.TransMode.StopBits, "1");

    const ParameterSet parsed = Parsed({});
    // The dump is compared first because a failing QCOMPARE leaves the function and names the
    // field. The equality check after it also covers what Dump might not list.
    QCOMPARE(Dump(parsed), Dump(expected));
    QVERIFY(parsed == expected);

    // Lines the parser does not look for change nothing of that.
    QCOMPARE(Dump(Parsed({"OK", "ERROR", ">", "RING", "AT+T ECHO=\"ON\""})), Dump(expected));
}

// Runs a complete session through the parser, with echoed commands and OK lines between the
// answers. Those lines must not disturb the values, and each group has to be found among lines
// that share keys such as Dial, To and Password.
void TestAnswerParser::probeLog()
{
    // What the log holds after the load queries with the echo on.
    const QByteArrayList log = {
        "AT+T ECHO=\"ON\"",
        "OK",
        "AT+T VERBOSE?",
        "+T Verbose: \"On\"",
        "OK",
        "AT+T SEND=?",
        "+T SEND: \"ALL; DialPrefix:0; ModemName:Office 2; ModemNumber:0301234\"",
        "+T SEND: \"SMS; ServiceCentreNumber:01712521002; To:+49 (171) 555; Type:PSTN\"",
        "+T SEND: \"Express; Dial:0; To:4711; From:Desk\"",
        "+T SEND: \"Fax; Dial:9\"",
        "+T SEND: \"EMail; Dial:0; To:a@b.example; From:c@d.example; PPPUser:eu; PPPPassword:ep; "
        "SMTPMailserver:smtp.example; Flags:PbS\"",
        "+T SEND: \"POP3; Dial:0; PPPUser:pu; PPPPassword:pp; Username:un; Password:pw; "
        "POP3Mailserver:pop.example; Flags:d\"",
        "+T SEND: "
        "\"TransMode;Enabled:On;Com:C2;Baudrate:19200;Format:7E1;Handshake:XONXOFF;Keep:0;Password:tp\"",
        "OK",
        "AT+T SPEAKER?",
        "+T Speaker: \"Middle\"",
        "OK",
        "AT+T MSN?",
        "+T MSN: \"4711\"",
        "OK",
        "AT+T ANSWER?",
        "+T Answer: \"Off\"",
        "OK",
        "AT+T REDIAL?",
        "+T Redial: \"3\"",
        "OK",
        "AT+T REDIALDELAY?",
        "+T RedialDelay: \"120\"",
        "OK",
        "AT+T DIALRULES?",
        "+T DialRules: \"Pulse,NoWaitForDialTone\"",
        "OK",
    };

    ParameterSet e;
    e.All = {"0", "Office 2", "0301234"};
    e.Sms.ServiceCentreNumber = "01712521002";
    // The log has "+49 (171) 555"; just the digits are kept.
    e.Sms.To = "49171555";
    e.Sms.Type = "PSTN";
    e.Express = {"0", "4711", "Desk"};
    e.Fax.Dial = "9";
    e.EMail = {"0", "a@b.example", "c@d.example", "eu", "ep", "smtp.example", true};
    e.Pop3 = {"0", "pu", "pp", "un", "pw", "pop.example", true};
    e.TransMode.Enabled = true;
    SetComboBoxItem(e.TransMode.Com, "C2");
    SetComboBoxItem(e.TransMode.Baudrate, "19200");
    // Format:7E1 is spread over three fields: data bits 7, parity position 1 for E, and stop bits
    // 1.
    SetComboBoxItem(e.TransMode.DataBits, "7");
    e.TransMode.Parity.selectPosition(1);
    SetComboBoxItem(e.TransMode.StopBits, "1");
    SetComboBoxItem(e.TransMode.Handshake, "XONXOFF");
    e.TransMode.Keep = "0";
    e.TransMode.Password = "tp";
    e.Misc.Verbose = true;
    SetComboBoxItem(e.Misc.Speaker, "Middle");
    e.Misc.MSN = "4711";
    e.Misc.Answer = false;
    SetComboBoxItem(e.Misc.Redial, "3");
    SetComboBoxItem(e.Misc.RedialDelay, "120");
    // Both flags come from the one DialRules answer "Pulse,NoWaitForDialTone": Pulse switches the
    // first on, and the No form switches the second off.
    e.Misc.DialPulse = true;
    e.Misc.WaitForDialTone = false;

    ParameterSet parsed;
    ParseModemParameters(Lines(log), parsed);
    QCOMPARE(Dump(parsed), Dump(e));
    QVERIFY(parsed == e);
}

// Values are merged key by key, not line by line. DialPrefix survives from the first line because
// the second lacks it, ModemName is replaced by "second", and 88 is ignored since its line does
// not contain "ALL".
void TestAnswerParser::valuesOfOneGroupFromDifferentLines()
{
    const ParameterSet m = Parsed({
        "ALL; DialPrefix:1; ModemName:first;",
        "CALL; ModemName:second; ModemNumber:77\"",
        "ModemNumber:88; no group word here",
    });
    QCOMPARE(m.All.DialPrefix, std::string("1"));
    QCOMPARE(m.All.ModemName, std::string("second"));
    QCOMPARE(m.All.ModemNumber, std::string("77"));
}

// A flag is on for one exact spelling; other words, other case or an added blank mean off. The
// field column names the model member that flagWords reads back.
void TestAnswerParser::flagWords_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("on");

    QTest::newRow("Verbose On") << QByteArray("+T Verbose: \"On\"") << "Verbose" << true;
    QTest::newRow("Verbose ON") << QByteArray("+T Verbose: \"ON\"") << "Verbose" << false;
    QTest::newRow("Verbose on") << QByteArray("+T Verbose: \"on\"") << "Verbose" << false;
    QTest::newRow("Verbose blank On") << QByteArray("+T Verbose: \" On\"") << "Verbose" << false;
    // Both the name and the word are in capitals here. The name alone already keeps the line from
    // matching, so the flag is off.
    QTest::newRow("Verbose file line") << QByteArray("AT+T VERBOSE:\"ON\"") << "Verbose" << false;
    QTest::newRow("Answer On") << QByteArray("AT+T Answer:\"On\"") << "Answer" << true;
    QTest::newRow("Answer Off") << QByteArray("+T Answer: \"Off\"") << "Answer" << false;
    QTest::newRow("PbS") << QByteArray("EMail; Flags:PbS\"") << "PbS" << true;
    QTest::newRow("pbs") << QByteArray("EMail; Flags:pbs\"") << "PbS" << false;
    QTest::newRow("PbS none") << QByteArray("EMail; Flags:none\"") << "PbS" << false;
    // The blank before the closing quote is part of the value, and "PbS " is not "PbS".
    QTest::newRow("PbS with a blank") << QByteArray("EMail; Flags:PbS \"") << "PbS" << false;
    QTest::newRow("d") << QByteArray("POP3; Flags:d\"") << "NoDeleteMsg" << true;
    QTest::newRow("D") << QByteArray("POP3; Flags:D\"") << "NoDeleteMsg" << false;
    QTest::newRow("dot") << QByteArray("POP3; Flags:.\"") << "NoDeleteMsg" << false;
    QTest::newRow("Enabled On") << QByteArray("TransMode;Enabled:On;") << "Enabled" << true;
    QTest::newRow("Enabled ON") << QByteArray("TransMode;Enabled:ON;") << "Enabled" << false;
    QTest::newRow("Pulse") << QByteArray("+T DialRules: \"Pulse,NoWaitForDialTone\"") << "DialPulse" << true;
    QTest::newRow("Tone") << QByteArray("+T DialRules: \"Tone,WaitForDialTone\"") << "DialPulse" << false;
    QTest::newRow("pulse") << QByteArray("+T DialRules: \"pulse\"") << "DialPulse" << false;
    QTest::newRow("WaitForDialTone") << QByteArray("+T DialRules: \"Tone,WaitForDialTone\"")
                                     << "WaitForDialTone" << true;
    // "NoWaitForDialTone" contains "WaitForDialTone", so finding the shorter word is not enough to
    // switch the flag on.
    QTest::newRow("NoWaitForDialTone")
        << QByteArray("+T DialRules: \"Pulse,NoWaitForDialTone\"") << "WaitForDialTone" << false;
    // When both forms appear, the No form decides, whatever the order.
    QTest::newRow("No anywhere wins")
        << QByteArray("+T DialRules: \"WaitForDialTone,NoWaitForDialTone\"") << "WaitForDialTone" << false;
}

void TestAnswerParser::flagWords()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    QFETCH(bool, on);

    ParameterSet m;
    m.Misc.Answer = !on; // start from the other state
    // A row expecting off starts with the flags on, and the other way round, so it passes only if
    // the parser really writes the field.
    m.Misc.Verbose = m.EMail.PbS = m.Pop3.NoDeleteMsg = m.TransMode.Enabled = m.Misc.DialPulse =
        m.Misc.WaitForDialTone = !on;
    ParseModemParameters(Lines({line}), m);

    // A field name that matches none of these yields the opposite of the expected state, so a
    // misspelt name in the table fails instead of passing unnoticed.
    const bool value = field == QLatin1String("Verbose")           ? m.Misc.Verbose
                       : field == QLatin1String("Answer")          ? m.Misc.Answer
                       : field == QLatin1String("PbS")             ? m.EMail.PbS
                       : field == QLatin1String("NoDeleteMsg")     ? m.Pop3.NoDeleteMsg
                       : field == QLatin1String("Enabled")         ? m.TransMode.Enabled
                       : field == QLatin1String("DialPulse")       ? m.Misc.DialPulse
                       : field == QLatin1String("WaitForDialTone") ? m.Misc.WaitForDialTone
                                                                   : !on;
    QCOMPARE(value, on);
}

// A missing or empty Type becomes "auto", while other text is stored as it stands, so "Auto" keeps
// its capital. To loses everything but digits: "+49 (0) 171-5" becomes "4901715".
void TestAnswerParser::smsType_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("to");

    QTest::newRow("no Type pair") << QByteArray("AT+T SEND=\"SMS; ServiceCentreNumber:0171; To:555\"")
                                  << QByteArray("auto") << QByteArray("555");
    QTest::newRow("PSTN") << QByteArray("AT+T SEND=\"SMS; ServiceCentreNumber:0171; To:555; Type:PSTN\"")
                          << QByteArray("PSTN") << QByteArray("555");
    QTest::newRow("empty Type") << QByteArray("SMS; To:1; Type:;") << QByteArray("auto") << QByteArray("1");
    QTest::newRow("Auto kept as typed")
        << QByteArray("SMS; To:1; Type:Auto\"") << QByteArray("Auto") << QByteArray("1");
    QTest::newRow("To keeps digits") << QByteArray("SMS; To:+49 (0) 171-5;") << QByteArray("auto")
                                     << QByteArray("4901715");
}

void TestAnswerParser::smsType()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, to);

    ParameterSet m;
    // Starting from PSTN shows that the "auto" rows come from the parser and not from a value that
    // was there before.
    m.Sms.Type = "PSTN";
    ParseModemParameters(Lines({line}), m);
    QCOMPARE(m.Sms.Type, type.toStdString());
    QCOMPARE(m.Sms.To.str(), to.toStdString());
}

void TestAnswerParser::settingsThroughChoices()
{
    // The model starts with Redial "3" and MSN "123", so both results below show that an old value
    // is removed. Speaker appears twice to check that the first line wins here too.
    const ParameterSet m = Parsed({
        "+T Speaker: \"max\"",
        "+T Redial: \"12\"",
        "+T RedialDelay: \"300\"",
        "+T MSN: \"\"",
        "+T Speaker: \"Min\"",
    });
    // "max" selects the item regardless of case, and the text returned is the item's own spelling.
    QCOMPARE(m.Misc.Speaker.text(), std::string("Max"));
    // "12" is not among the offered values, which gives no selection instead of keeping the
    // earlier "3".
    QVERIFY(m.Misc.Redial.isNone());
    QCOMPARE(m.Misc.RedialDelay.text(), std::string("300"));
    QCOMPARE(m.Misc.MSN, std::string());

    // TransMode choices are matched by value too; an unknown one gives none.
    const ParameterSet t = Parsed({"TransMode;Com:c15;Baudrate:9601;Handshake:fullx;"});
    QCOMPARE(t.TransMode.Com.text(), std::string("C15"));
    // 9601 must match nothing; there is no rounding to a nearby rate.
    QVERIFY(t.TransMode.Baudrate.isNone());
    QCOMPARE(t.TransMode.Handshake.text(), std::string("FULLX"));
}

// The mask has eight asterisks whatever the length of the value, so it does not give the length
// away. Text outside the values must come through byte for byte.
void TestAnswerParser::maskSecrets_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("no secret") << QByteArray("+T SEND: \"ALL; DialPrefix:0\"")
                               << QByteArray("+T SEND: \"ALL; DialPrefix:0\"");
    QTest::newRow("empty line") << QByteArray() << QByteArray();
    QTest::newRow("POP3 line")
        << QByteArray(
               "AT+T SEND=\"POP3; Dial:0; PPPUser:pu; PPPPassword:pp; Username:un; Password:pw; Flags:d\"")
        << QByteArray("AT+T SEND=\"POP3; Dial:0; PPPUser:pu; PPPPassword:********; Username:un; "
                      "Password:********; Flags:d\"");
    // The "Password" inside "PPPPassword" must not be handled as a second key, so the value is
    // masked once.
    QTest::newRow("PPPPassword is one key") << QByteArray("EMail; PPPPassword:secret; SMTPMailserver:s")
                                            << QByteArray("EMail; PPPPassword:********; SMTPMailserver:s");
    QTest::newRow("value closed by the quote")
        << QByteArray("TransMode;Keep:0;Password:x\"") << QByteArray("TransMode;Keep:0;Password:********\"");
    // The lookup returns nothing for such a cut-off value, but the mask covers it to the end of
    // the line, since part of a password would otherwise be shown.
    QTest::newRow("cut-off value to the end")
        << QByteArray("POP3; Password:abc") << QByteArray("POP3; Password:********");
    // An empty value stays empty, so the log view still tells that no password was set.
    QTest::newRow("empty values stay")
        << QByteArray("POP3; PPPPassword:; Password:\"") << QByteArray("POP3; PPPPassword:; Password:\"");
    QTest::newRow("a blank is a value") << QByteArray("Password: ;") << QByteArray("Password:********;");
    QTest::newRow("every occurrence")
        << QByteArray("Password:a; Password:b;") << QByteArray("Password:********; Password:********;");
    // The letter rule of the group lookup applies here too: XPassword is a different key and its
    // value stays readable.
    QTest::newRow("key after a letter is no key")
        << QByteArray("XPassword:abc;") << QByteArray("XPassword:abc;");
    QTest::newRow("case counts") << QByteArray("password:abc;") << QByteArray("password:abc;");
    // The two bytes of the value become the usual eight asterisks, while 0xE4 and 0xF6 around it
    // are kept.
    QTest::newRow("8-bit bytes kept")
        << QByteArray("\xE4 Password:\xFC\xFC; \xF6") << QByteArray("\xE4 Password:********; \xF6");
    // The value ends at the semicolon, so the quote inside it is masked as well and c" remains.
    QTest::newRow("semicolon before quote")
        << QByteArray("Password:a\"b;c\"") << QByteArray("Password:********;c\"");
    // The two keys alternate, so masking one must not make the search skip the other. The last
    // value has no end mark and is masked to the end of the line.
    QTest::newRow("keys of both kinds in turn")
        << QByteArray("Password:a; PPPPassword:b; Password:c; PPPPassword:d")
        << QByteArray("Password:********; PPPPassword:********; Password:********; PPPPassword:********");
    // With no semicolon in the line, each value stops at the next quote.
    QTest::newRow("each value to its own quote") << QByteArray("Password:a\" Password:b\" x")
                                                 << QByteArray("Password:********\" Password:********\" x");
    // The later semicolon takes precedence over the nearer quote, so the first value runs from a
    // to b. It takes in the second key, and one mask replaces the whole stretch.
    QTest::newRow("quote, then semicolon further on")
        << QByteArray("Password:a\" Password:b; c") << QByteArray("Password:********; c");
}

void TestAnswerParser::maskSecrets()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, shown);
    // Both conversions keep the bytes as they are, so the 8-bit row is compared without any text
    // decoding.
    QCOMPARE(QByteArray::fromStdString(MaskSecrets(line.toStdString())), shown);
}

// The guiless main creates a core application, so the tests run without a display. The moc file
// has to be included because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestAnswerParser)
#include "tst_answer_parser.moc"
