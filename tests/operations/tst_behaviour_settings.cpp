// The Misc page's single settings, each sent on its own: the command line on
// the wire, the default a builder fills into an empty field (shown before the
// exchange), the modem's setting afterwards, and a log that shows only that
// setting's exchange.

#include "OperationsFixture.h"

#include "BehaviourSettings.h"

#include <functional>

// Lets QTest::addColumn and QFETCH carry the enum through a QVariant. The macro specialises a Qt
// template, so it stands at global scope and ahead of the first addColumn that uses the type.
Q_DECLARE_METATYPE(mero::MiscSetting)

namespace {
using Prepare = std::function<void(mero::MiscSettings&)>;
} // namespace
// Placed after the unnamed namespace closes, because the specialisation cannot be made inside it;
// the alias is still visible here.
Q_DECLARE_METATYPE(Prepare)

class BehaviourSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingOnTheWire_data();
    void settingOnTheWire();
    void refusedSettingShowsInTheLog();
    void lateAnswerWithinTheTimeout();
};

// Each row streams its values in the order of the columns below, and Qt Test checks their types
// against them. That is why the lambdas are wrapped in Prepare(...): a bare lambda has its own
// type and would not match the column.
void BehaviourSettingsTest::settingOnTheWire_data()
{
    QTest::addColumn<mero::MiscSetting>("setting");
    QTest::addColumn<Prepare>("prepare");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");   // the modem's name of the setting
    QTest::addColumn<QString>("stored"); // what the modem holds afterwards
    // Empty for the answer, dial rule and verbose rows, because settingOnTheWire reads back a text
    // for just the speaker, MSN, redial and redial delay settings.
    QTest::addColumn<QString>("shown");  // the model's text of the setting after building

    // Leaves the model as constructed, so a row using it expects the default that the builder
    // fills in.
    auto none = [](mero::MiscSettings&) {};
    QTest::newRow("speaker none sends Off and shows it")
        << mero::msSpeaker << Prepare(none) << "AT+T Speaker=\"Off\""
        << "Speaker"
        << "Off"
        << "Off";
    QTest::newRow("speaker chosen") << mero::msSpeaker
                                    << Prepare([](mero::MiscSettings& m) { m.Speaker.selectPosition(3); })
                                    << "AT+T Speaker=\"Max\""
                                    << "Speaker"
                                    << "Max"
                                    << "Max";
    QTest::newRow("msn empty sends *")
        << mero::msMsn << Prepare([](mero::MiscSettings& m) { m.MSN.clear(); }) << "AT+T MSN=\"*\""
        << "MSN"
        << "*"
        << "*";
    // The leading and the inner blank must both survive: the text goes out untrimmed and stays so
    // in the model.
    QTest::newRow("msn as typed") << mero::msMsn << Prepare([](mero::MiscSettings& m) { m.MSN = " 12 34"; })
                                  << "AT+T MSN=\" 12 34\""
                                  << "MSN"
                                  << " 12 34"
                                  << " 12 34";
    QTest::newRow("auto answer off") << mero::msAnswer
                                     << Prepare([](mero::MiscSettings& m) { m.Answer = false; })
                                     << "AT+T Answer=\"Off\""
                                     << "Answer"
                                     << "Off"
                                     << "";
    QTest::newRow("redial none sends 0") << mero::msRedial << Prepare(none) << "AT+T Redial=\"0\""
                                         << "Redial"
                                         << "0"
                                         << "0";
    // A chosen item whose text is one blank is not the same as no choice: " " goes out here, where
    // the row above gets the default "0".
    QTest::newRow("redial blank item")
        << mero::msRedial << Prepare([](mero::MiscSettings& m) { m.Redial.selectPosition(10); })
        << "AT+T Redial=\" \""
        << "Redial"
        << " "
        << " ";
    QTest::newRow("redial delay none sends 60")
        << mero::msRedialDelay << Prepare(none) << "AT+T RedialDelay=\"60\""
        << "RedialDelay"
        << "60"
        << "60";
    // Two flags share one DialRules value. Setting only DialPulse still sends the wait rule as it
    // stands, giving "Pulse,NoWaitForDialTone".
    QTest::newRow("dial pulse with the current wait rule")
        << mero::msDialRules << Prepare([](mero::MiscSettings& m) { m.DialPulse = true; })
        << "AT+T DialRules=\"Pulse,NoWaitForDialTone\""
        << "DialRules"
        << "Pulse,NoWaitForDialTone"
        << "";
    QTest::newRow("both dial rules") << mero::msDialRules << Prepare([](mero::MiscSettings& m) {
        m.DialPulse = true;
        m.WaitForDialTone = true;
    }) << "AT+T DialRules=\"Pulse,WaitForDialTone\""
                                     << "DialRules"
                                     << "Pulse,WaitForDialTone"
                                     << "";
    // The line carries VERBOSE and ON, while the modem keeps the setting as Verbose with the value
    // On, so name and stored differ in case from line.
    QTest::newRow("verbose on in capitals")
        << mero::msVerbose << Prepare([](mero::MiscSettings& m) { m.Verbose = true; })
        << "AT+T VERBOSE=\"ON\""
        << "Verbose"
        << "On"
        << "";
}

void BehaviourSettingsTest::settingOnTheWire()
{
    QFETCH(mero::MiscSetting, setting);
    QFETCH(Prepare, prepare);
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    OperationsRig rig;
    QVERIFY(rig.open());
    mero::ParameterSet model;
    prepare(model.Misc);
    // A marker that must have vanished by the time the log is compared with the single "OK".
    rig.link.log().append("earlier line");
    int builtCalls = 0;
    // The placeholder differs from an empty list, so a callback that never ran cannot pass for one
    // that ran before anything was sent.
    QStringList wireWhenBuilt{"not called"};
    mero::SendMiscSetting(rig.link, model, setting, [&] {
        ++builtCalls;
        wireWhenBuilt = rig.wire();
    });

    QCOMPARE(builtCalls, 1);
    QCOMPARE(wireWhenBuilt, QStringList()); // told before the command went out
    QCOMPARE(rig.wire(), QStringList{line});
    QCOMPARE(rig.log(), QStringList{"OK"});
    QCOMPARE(QString::fromStdString(rig.modem.setting(name.toStdString())), stored);
    const mero::MiscSettings& m = model.Misc;
    // Settings without a text to compare fall through to the empty string, which matches the empty
    // shown column of their rows.
    const std::string shownNow = setting == mero::msSpeaker       ? m.Speaker.text()
                                 : setting == mero::msMsn         ? m.MSN
                                 : setting == mero::msRedial      ? m.Redial.text()
                                 : setting == mero::msRedialDelay ? m.RedialDelay.text()
                                                                  : std::string();
    QCOMPARE(QString::fromStdString(shownNow), shown);
}

void BehaviourSettingsTest::refusedSettingShowsInTheLog()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    mero::ParameterSet model;
    model.Misc.Verbose = true;
    // Set after open(), which needs rcOk for its own command and would otherwise fail.
    rig.modem.setFault(mero::sim::Fault::OnlyError);
    mero::SendMiscSetting(rig.link, model, mero::msVerbose);
    QCOMPARE(rig.log(), QStringList{"ERROR"});
    QVERIFY(model.Misc.Verbose); // the box keeps its state
    // The refusal stays in the log: the host must not have been asked to show an error.
    QCOMPARE(rig.host.errors.size(), std::size_t(0));
}

// A setting waits 10000 ms for the modem's answer: one that comes 9 s late
// still ends the exchange, so the log holds it when the setting returns.
void BehaviourSettingsTest::lateAnswerWithinTheTimeout()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    mero::ParameterSet model;
    // The delay comes after open() because that exchange waits just 5000 ms and would not outlast
    // 9000 ms. The setting's own limit of 10000 ms leaves a margin of one second, and the test
    // takes about nine seconds to run.
    rig.modem.setFault(mero::sim::Fault::Late, std::chrono::milliseconds(9000));
    mero::SendMiscSetting(rig.link, model, mero::msRedialDelay);
    QCOMPARE(rig.wire(), QStringList{R"(AT+T RedialDelay="60")"});
    QCOMPARE(rig.log(), QStringList{"OK"});
}

// Runs on a QCoreApplication, so no display is needed. The moc include below belongs to it, as the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(BehaviourSettingsTest)
#include "tst_behaviour_settings.moc"
