// The command lines built from the model: exact SEND and setter lines, the
// Format value, and the defaults that four setters store before they build.

#include "CommandBuilders.h"

#include <QtTest/QtTest>

#include <functional>

using namespace mero;

namespace {

using Setup = std::function<void(ParameterSet&)>;
using Builder = std::function<std::string(ParameterSet&)>;

// Each row names its builder by text, so the table stays readable.
Builder BuilderByName(const QString& name)
{
    // The lambdas give all builders one signature. The model goes in by mutable reference because
    // some builders store a default in it before they write the line.
    if (name == QLatin1String("ALL"))
        return [](ParameterSet& m) { return BuildAllCommand(m); };
    if (name == QLatin1String("SMS"))
        return [](ParameterSet& m) { return BuildSmsCommand(m); };
    if (name == QLatin1String("Express"))
        return [](ParameterSet& m) { return BuildExpressCommand(m); };
    if (name == QLatin1String("Fax"))
        return [](ParameterSet& m) { return BuildFaxCommand(m); };
    if (name == QLatin1String("EMail"))
        return [](ParameterSet& m) { return BuildEMailCommand(m); };
    if (name == QLatin1String("POP3"))
        return [](ParameterSet& m) { return BuildPop3Command(m); };
    if (name == QLatin1String("TransMode"))
        return [](ParameterSet& m) { return BuildTransModeCommand(m); };
    if (name == QLatin1String("Speaker"))
        return [](ParameterSet& m) { return BuildSpeakerCommand(m); };
    if (name == QLatin1String("MSN"))
        return [](ParameterSet& m) { return BuildMsnCommand(m); };
    if (name == QLatin1String("Answer"))
        return [](ParameterSet& m) { return BuildAnswerCommand(m); };
    if (name == QLatin1String("Redial"))
        return [](ParameterSet& m) { return BuildRedialCommand(m); };
    if (name == QLatin1String("RedialDelay"))
        return [](ParameterSet& m) { return BuildRedialDelayCommand(m); };
    if (name == QLatin1String("DialRules"))
        return [](ParameterSet& m) { return BuildDialRulesCommand(m); };
    if (name == QLatin1String("Verbose"))
        return [](ParameterSet& m) { return BuildVerboseCommand(m); };
    // qFatal ends the whole run, so a misspelt name in a table cannot pass for an ordinary failed
    // row. It does not return, which is why no value follows it.
    qFatal("unknown builder %s", qPrintable(name));
}

} // namespace

// QtTest keeps table cells as meta types, so std::function has to be declared as one before a
// Setup column is added or fetched. The macro specializes a Qt template and must stand outside the
// namespaces.
Q_DECLARE_METATYPE(Setup)

class TestCommandBuilders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void transModeFormat_data();
    void transModeFormat();
    void buildDefaults_data();
    void buildDefaults();
    void unmatchedSpeakerSendsOff();
};

void TestCommandBuilders::commandLine_data()
{
    // Setup edits a fresh model and line is the exact text expected from it. A bare literal
    // streamed into a row becomes a QString, which suits the builder column; the line must be
    // wrapped as QByteArray to match its column type.
    QTest::addColumn<QString>("builder");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("line");

    // Leaves the model at its start values, so such a row shows what a builder writes when nothing
    // was entered.
    const Setup fresh = [](ParameterSet&) {};

    QTest::newRow("ALL empty") << "ALL" << fresh
                               << QByteArray("AT+T SEND=\"ALL; DialPrefix:; ModemName:; ModemNumber:\"");
    // Values are neither trimmed nor escaped: the leading blank, the semicolon and the double
    // quotes all reach the line as they are.
    QTest::newRow("ALL values unchanged") << "ALL" << Setup([](ParameterSet& m) {
        m.All = {" 0", "a;b", "\"x\""};
    }) << QByteArray("AT+T SEND=\"ALL; DialPrefix: 0; ModemName:a;b; ModemNumber:\"x\"\"");
    // The Type is still at its start value "auto" here, and for that value the builder leaves the
    // Type part out altogether. An empty Type, in the next row, has the same effect.
    QTest::newRow("SMS auto") << "SMS" << Setup([](ParameterSet& m) {
        m.Sms.ServiceCentreNumber = "0171";
        m.Sms.To = "555";
    }) << QByteArray("AT+T SEND=\"SMS; ServiceCentreNumber:0171; To:555\"");
    QTest::newRow("SMS empty Type") << "SMS" << Setup([](ParameterSet& m) { m.Sms.Type.clear(); })
                                    << QByteArray("AT+T SEND=\"SMS; ServiceCentreNumber:; To:\"");
    QTest::newRow("SMS PSTN") << "SMS" << Setup([](ParameterSet& m) { m.Sms.Type = "PSTN"; })
                              << QByteArray("AT+T SEND=\"SMS; ServiceCentreNumber:; To:; Type:PSTN\"");
    // Only the exact lower-case "auto" is left out. The comparison minds case, so "Auto" is
    // written like any other type.
    QTest::newRow("SMS Auto is a type")
        << "SMS" << Setup([](ParameterSet& m) { m.Sms.Type = "Auto"; })
        << QByteArray("AT+T SEND=\"SMS; ServiceCentreNumber:; To:; Type:Auto\"");
    QTest::newRow("Express") << "Express" << Setup([](ParameterSet& m) {
        m.Express = {"0", "4711", "Desk"};
    }) << QByteArray("AT+T SEND=\"Express; Dial:0; To:4711; From:Desk\"");
    QTest::newRow("Fax") << "Fax" << Setup([](ParameterSet& m) { m.Fax.Dial = "9"; })
                         << QByteArray("AT+T SEND=\"Fax; Dial:9\"");
    // With PbS off the flag part is still written, as "none"; it is not dropped the way the SMS
    // Type is.
    QTest::newRow("EMail PbS off") << "EMail" << fresh
                                   << QByteArray(
                                          "AT+T SEND=\"EMail; Dial:; To:; From:; PPPUser:; PPPPassword:; "
                                          "SMTPMailserver:; Flags:none\"");
    QTest::newRow("EMail PbS on") << "EMail" << Setup([](ParameterSet& m) {
        m.EMail = {"0", "t", "f", "u", "p", "s", true};
    })
                                  << QByteArray("AT+T SEND=\"EMail; Dial:0; To:t; From:f; PPPUser:u; "
                                                "PPPPassword:p; SMTPMailserver:s; Flags:PbS\"");
    // A fresh model has NoDeleteMsg off, which is written as a dot. The next row turns it on with
    // the last value of its list and gets "d".
    QTest::newRow("POP3 delete") << "POP3" << fresh
                                 << QByteArray("AT+T SEND=\"POP3; Dial:; PPPUser:; PPPPassword:; Username:; "
                                               "Password:; POP3Mailserver:; Flags:.\"");
    QTest::newRow("POP3 keep on server")
        << "POP3" << Setup([](ParameterSet& m) { m.Pop3 = {"0", "pu", "pp", "un", "pw", "pop", true}; })
        << QByteArray("AT+T SEND=\"POP3; Dial:0; PPPUser:pu; PPPPassword:pp; Username:un; Password:pw; "
                      "POP3Mailserver:pop; Flags:d\"");
    // Format joins the three choices without separators: "8", then N for parity position 0, then
    // "1,5" gives 8N1,5. Unlike the other SEND lines, this one has no blank after its semicolons.
    QTest::newRow("TransMode 8N1,5")
        << "TransMode" << Setup([](ParameterSet& m) {
               TransModeGroup& t = m.TransMode;
               t.Enabled = true;
               SetComboBoxItem(t.Com, "C1");
               SetComboBoxItem(t.Baudrate, "9600");
               SetComboBoxItem(t.DataBits, "8");
               t.Parity.selectPosition(0);
               SetComboBoxItem(t.StopBits, "1,5");
               SetComboBoxItem(t.Handshake, "RTSCTS");
               t.Keep = "0";
           })
        << QByteArray("AT+T SEND=\"TransMode;Enabled:On;Com:C1;Baudrate:9600;Format:8N1,5;Handshake:RTSCTS;"
                      "Keep:0;Password:\"");
    // Choices that were never made give empty values, except that missing parity is still written
    // as N. The page defaults such as 9600 do not appear, because building the line does not apply
    // them.
    QTest::newRow("TransMode all none")
        << "TransMode" << fresh
        << QByteArray("AT+T SEND=\"TransMode;Enabled:Off;Com:;Baudrate:;Format:N;"
                      "Handshake:;Keep:;Password:\"");
    QTest::newRow("Answer on") << "Answer" << fresh << QByteArray("AT+T Answer=\"On\"");
    QTest::newRow("Answer off") << "Answer" << Setup([](ParameterSet& m) { m.Misc.Answer = false; })
                                << QByteArray("AT+T Answer=\"Off\"");
    // The blank is a real item of the Redial list, so it is sent as chosen. It differs from having
    // no choice, for which the builder supplies "0".
    QTest::newRow("Redial blank") << "Redial"
                                  << Setup([](ParameterSet& m) { SetComboBoxItem(m.Misc.Redial, " "); })
                                  << QByteArray("AT+T Redial=\" \"");
    // The value is matched without regard to case, but the line carries the spelling of the list:
    // "max" goes in and "Max" comes out.
    QTest::newRow("Speaker Max") << "Speaker"
                                 << Setup([](ParameterSet& m) { SetComboBoxItem(m.Misc.Speaker, "max"); })
                                 << QByteArray("AT+T Speaker=\"Max\"");
    QTest::newRow("MSN as typed") << "MSN" << Setup([](ParameterSet& m) { m.Misc.MSN = " 12;3"; })
                                  << QByteArray("AT+T MSN=\" 12;3\"");
    QTest::newRow("RedialDelay 300") << "RedialDelay" << Setup([](ParameterSet& m) {
        SetComboBoxItem(m.Misc.RedialDelay, "300");
    }) << QByteArray("AT+T RedialDelay=\"300\"");
    // Both settings are written in each case, dialling mode first. Two flags that are off
    // therefore read as Tone and NoWaitForDialTone, not as an empty value.
    QTest::newRow("DialRules tone, no wait")
        << "DialRules" << fresh << QByteArray("AT+T DialRules=\"Tone,NoWaitForDialTone\"");
    QTest::newRow("DialRules pulse, no wait")
        << "DialRules" << Setup([](ParameterSet& m) { m.Misc.DialPulse = true; })
        << QByteArray("AT+T DialRules=\"Pulse,NoWaitForDialTone\"");
    QTest::newRow("DialRules tone, wait")
        << "DialRules" << Setup([](ParameterSet& m) { m.Misc.WaitForDialTone = true; })
        << QByteArray("AT+T DialRules=\"Tone,WaitForDialTone\"");
    // This setter has its name and its values in capitals, while Answer uses On and Off; the
    // comparison is exact, so the difference counts.
    QTest::newRow("Verbose off") << "Verbose" << fresh << QByteArray("AT+T VERBOSE=\"OFF\"");
    QTest::newRow("Verbose on") << "Verbose" << Setup([](ParameterSet& m) { m.Misc.Verbose = true; })
                                << QByteArray("AT+T VERBOSE=\"ON\"");
}

void TestCommandBuilders::commandLine()
{
    QFETCH(QString, builder);
    QFETCH(Setup, setup);
    QFETCH(QByteArray, line);

    // Each row gets its own model, so a default stored by one builder cannot reach the next row.
    ParameterSet m;
    setup(m);
    QCOMPARE(QByteArray::fromStdString(BuilderByName(builder)(m)), line);
}

void TestCommandBuilders::transModeFormat_data()
{
    QTest::addColumn<QByteArray>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QByteArray>("stopBits");
    QTest::addColumn<QByteArray>("format");

    // Parity is given by its position in the list: 0 is none, 1 even, 2 odd and -1 no choice. The
    // builder turns these into N, E, O and N.
    QTest::newRow("defaults") << QByteArray("8") << 0 << QByteArray("1") << QByteArray("8N1");
    QTest::newRow("7E2") << QByteArray("7") << 1 << QByteArray("2") << QByteArray("7E2");
    QTest::newRow("odd") << QByteArray("8") << 2 << QByteArray("1,5") << QByteArray("8O1,5");
    QTest::newRow("parity none is N") << QByteArray("7") << -1 << QByteArray("1") << QByteArray("7N1");
    // A missing part is skipped and nothing takes its place, so the result is shorter: no data
    // bits, even parity and "2" give "E2".
    QTest::newRow("no data bits") << QByteArray() << 1 << QByteArray("2") << QByteArray("E2");
    QTest::newRow("no stop bits") << QByteArray("8") << 2 << QByteArray() << QByteArray("8O");
}

void TestCommandBuilders::transModeFormat()
{
    QFETCH(QByteArray, dataBits);
    QFETCH(int, parity);
    QFETCH(QByteArray, stopBits);
    QFETCH(QByteArray, format);

    TransModeGroup g;
    // An empty value matches no item and leaves the choice at none, which is how the rows without
    // data bits or stop bits come about.
    SetComboBoxItem(g.DataBits, dataBits.toStdString());
    g.Parity.selectPosition(parity);
    SetComboBoxItem(g.StopBits, stopBits.toStdString());
    QCOMPARE(QByteArray::fromStdString(TransModeFormat(g)), format);
}

void TestCommandBuilders::buildDefaults_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QByteArray>("line");

    // Each row starts from a model in which the setting has no value, so the value in the line can
    // only come from the builder.
    QTest::newRow("Speaker none sends Off") << "Speaker" << QByteArray("AT+T Speaker=\"Off\"");
    QTest::newRow("MSN empty sends *") << "MSN" << QByteArray("AT+T MSN=\"*\"");
    QTest::newRow("Redial none sends 0") << "Redial" << QByteArray("AT+T Redial=\"0\"");
    QTest::newRow("RedialDelay none sends 60") << "RedialDelay" << QByteArray("AT+T RedialDelay=\"60\"");
}

void TestCommandBuilders::buildDefaults()
{
    QFETCH(QString, builder);
    QFETCH(QByteArray, line);

    ParameterSet m;
    // A fresh model already holds "*" as MSN. Without this step the MSN row would pass even if the
    // builder supplied no default.
    m.Misc.MSN.clear();
    // The field shows what was sent; no other field changes.
    ParameterSet expected = m;
    // The last branch takes every name not listed above it, so a row for a further builder needs a
    // branch of its own here.
    if (builder == QLatin1String("Speaker"))
        expected.Misc.Speaker.selectPosition(0);
    else if (builder == QLatin1String("MSN"))
        expected.Misc.MSN = "*";
    else if (builder == QLatin1String("Redial"))
        expected.Misc.Redial.selectPosition(0);
    else
        expected.Misc.RedialDelay.selectPosition(2); // "60"

    // The line has to be built before the models are compared, since building is what stores the
    // default in m.
    QCOMPARE(QByteArray::fromStdString(BuilderByName(builder)(m)), line);
    QVERIFY(m == expected);
}

void TestCommandBuilders::unmatchedSpeakerSendsOff()
{
    ParameterSet m;
    // "Loud" is not in the Speaker list, so the choice ends up as none, and the builder then
    // treats it like a setting that was never made.
    SetComboBoxItem(m.Misc.Speaker, "Loud");
    QVERIFY(m.Misc.Speaker.isNone());
    QCOMPARE(BuildSpeakerCommand(m), std::string("AT+T Speaker=\"Off\""));
    QCOMPARE(m.Misc.Speaker.text(), std::string("Off"));

    // A value already there is sent as it is, and the SEND builders supply no
    // defaults of their own.
    QCOMPARE(BuildSpeakerCommand(m), std::string("AT+T Speaker=\"Off\""));
    // The TransMode choices in m are still empty at this point, so a builder that filled them in
    // would make the comparison below fail.
    const ParameterSet before = m;
    BuildTransModeCommand(m);
    BuildAllCommand(m);
    QVERIFY(m == before);
}

QTEST_GUILESS_MAIN(TestCommandBuilders)
#include "tst_command_builders.moc"
