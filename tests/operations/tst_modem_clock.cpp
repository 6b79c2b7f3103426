// Reading and setting the modem's clock: the split of the modem's value into
// the dialog's three fields, the log the dialog opens on, and what goes out
// after "Set" and after Cancel.

#include "OperationsFixture.h"

#include "ModemClock.h"
#include "TimeValue.h"

#include <optional>

namespace {

// The Set Time dialog as the clock sequence sees it: notes what it was given
// and the log at that moment, and answers as scripted.
struct ScriptedClockDialog : mero::ClockDialog
{
    // Must be set before the dialog is handed to SetModemTime: edit() reads the log through it and
    // doesn't check for null.
    const mero::ModemLink* link = nullptr;
    // Stays empty until edit() runs, so it also tells a test whether the dialog was shown at all.
    std::optional<mero::TimeFields> given;
    QStringList logWhenShown;
    std::optional<mero::TimeFields> answer; // nothing: Cancel

    bool edit(mero::TimeFields& fields) override
    {
        // Copied first, because a scripted answer overwrites the same object further down.
        given = fields;
        for (const std::string_view line : link->log().lines())
            logWhenShown << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        // On Cancel the caller's fields stay as they came in; only the return value reports it.
        if (!answer)
            return false;
        fields = *answer;
        return true;
    }
};

} // namespace

// Lets TimeFields travel through the test tables: addColumn and QFETCH need the type known to Qt's
// meta-type system. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(mero::TimeFields)

class ModemClockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data,
    // which fills its rows. Renaming one of a pair without the other leaves QFETCH without data.
    void split_data();
    void split();
    void getTimeShowsTheAnswer();
    void setTime_data();
    void setTime();
    void silentModemGivesEmptyFields();
    void lateAnswersStillCount();
    void momentInAZone_data();
    void momentInAZone();
};

void ModemClockTest::split_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<mero::TimeFields>("fields");

    QTest::newRow("two commas") << QByteArray("2026/12/20,14:05:09,+0100")
                                << mero::TimeFields{"2026/12/20", "14:05:09", "+0100"};
    QTest::newRow("no comma: all of it is the zone")
        << QByteArray("+0100") << mero::TimeFields{"", "", "+0100"};
    // With a single comma the text before it is the date and the rest falls to the zone, so the
    // clock time lands in ZoneText and TimeText stays empty.
    QTest::newRow("one comma") << QByteArray("2026/12/20,14:05:09")
                               << mero::TimeFields{"2026/12/20", "", "14:05:09"};
    QTest::newRow("further commas stay in the zone")
        << QByteArray("2026/12/20,14:05:09,+0100,x,y")
        << mero::TimeFields{"2026/12/20", "14:05:09", "+0100,x,y"};
    QTest::newRow("empty fields") << QByteArray(",,") << mero::TimeFields{"", "", ""};
    QTest::newRow("empty value") << QByteArray() << mero::TimeFields{"", "", ""};
    // At most 1000 characters after the first comma, and of those at most 1000
    // after the second.
    QTest::newRow("long rest") << "d," + QByteArray(1500, 'z')
                               << mero::TimeFields{"d", "", std::string(1000, 'z')};
    // The first cut counts the "t," as well: of "t," and 1500 z, 1000 characters remain, which are
    // "t," and 998 z. The zone therefore gets 998, not 1000.
    QTest::newRow("long zone") << "d,t," + QByteArray(1500, 'z')
                               << mero::TimeFields{"d", "t", std::string(998, 'z')};
}

void ModemClockTest::split()
{
    QFETCH(QByteArray, value);
    QFETCH(mero::TimeFields, fields);
    const mero::TimeFields got = mero::SplitTimeValue(value.toStdString());
    // Compared field by field as QString, so that a failure prints the differing text.
    QCOMPARE(QString::fromStdString(got.DateText), QString::fromStdString(fields.DateText));
    QCOMPARE(QString::fromStdString(got.TimeText), QString::fromStdString(fields.TimeText));
    QCOMPARE(QString::fromStdString(got.ZoneText), QString::fromStdString(fields.ZoneText));
}

void ModemClockTest::getTimeShowsTheAnswer()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    // A line already in the log before the query; the expected log below lacks it, so the
    // operation has to start from a cleared log.
    rig.link.log().append("earlier line");
    mero::GetModemTime(rig.link);
    QCOMPARE(rig.wire(), QStringList{"AT+T TIME?"});
    QCOMPARE(rig.log(), (QStringList{"+T Time: \"2026/12/20,14:05:09,+0100\"", "OK"}));
}

void ModemClockTest::setTime_data()
{
    // "given" is what the dialog must be offered, "answer" what it returns. "answer" counts only
    // in rows where "confirmed" is true.
    QTest::addColumn<QByteArray>("modemValue");
    QTest::addColumn<mero::TimeFields>("given");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<mero::TimeFields>("answer");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QStringList>("log");

    const mero::TimeFields modemFields{"2026/12/20", "14:05:09", "+0100"};
    QTest::newRow("set") << QByteArray("2026/12/20,14:05:09,+0100") << modemFields << true
                         << mero::TimeFields{"2001/11/02", "08:07:06", "-0330"}
                         << QStringList{"AT+T TIME?", "AT+T TIME=\"2001/11/02,08:07:06,-0330\""}
                         << QStringList{"OK"};
    // An empty log is expected here: the answer to the query must not be left in it when no setter
    // follows.
    QTest::newRow("cancel sends nothing") << QByteArray("2026/12/20,14:05:09,+0100") << modemFields << false
                                          << mero::TimeFields{} << QStringList{"AT+T TIME?"} << QStringList{};
    QTest::newRow("a zone outside the list goes out unchanged")
        << QByteArray("2026/12/20,14:05:09,+0100") << modemFields << true
        << mero::TimeFields{"2026/12/20", "14:05:09", "+0100,x"}
        << QStringList{"AT+T TIME?", "AT+T TIME=\"2026/12/20,14:05:09,+0100,x\""} << QStringList{"ERROR"};
    // The setter joins the three fields with two commas even when date and time are empty, so
    // "garbled" goes out as ",,garbled" and not as it was read.
    QTest::newRow("a value without commas is all zone")
        << QByteArray("garbled") << mero::TimeFields{"", "", "garbled"} << true
        << mero::TimeFields{"", "", "garbled"} << QStringList{"AT+T TIME?", "AT+T TIME=\",,garbled\""}
        << QStringList{"ERROR"};
}

void ModemClockTest::setTime()
{
    QFETCH(QByteArray, modemValue);
    QFETCH(mero::TimeFields, given);
    QFETCH(bool, confirmed);
    QFETCH(mero::TimeFields, answer);
    QFETCH(QStringList, wire);
    QFETCH(QStringList, log);

    OperationsRig rig;
    rig.modem.setSetting("Time", modemValue.toStdString());
    QVERIFY(rig.open());
    ScriptedClockDialog dialog;
    dialog.link = &rig.link;
    // Otherwise the answer stays unset, which the scripted dialog treats as Cancel.
    if (confirmed)
        dialog.answer = answer;
    mero::SetModemTime(rig.link, dialog);

    // Ends the test if no dialog was shown, before the next line dereferences the optional.
    QVERIFY(dialog.given);
    QVERIFY(*dialog.given == given);
    // The query has been answered by now, yet its lines must not be in the log the dialog opens
    // on.
    QCOMPARE(dialog.logWhenShown, QStringList());
    QCOMPARE(rig.wire(), wire);
    QCOMPARE(rig.log(), log);
    // Holds for the "ERROR" rows too: a refused value shows up in the log alone, not as an error
    // message.
    QCOMPARE(rig.host.errors.size(), std::size_t(0));
}

void ModemClockTest::silentModemGivesEmptyFields()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    // Set only after open(), which needs the modem's OK to succeed.
    rig.modem.setFault(mero::sim::Fault::Silent);
    ScriptedClockDialog dialog;
    dialog.link = &rig.link;
    mero::SetModemTime(rig.link, dialog);
    // A query that times out still leads to the dialog, with all three fields empty. As no answer
    // is scripted, it cancels and the query remains the only line sent.
    QVERIFY(dialog.given);
    QVERIFY(*dialog.given == mero::TimeFields{});
    QCOMPARE(rig.wire(), QStringList{"AT+T TIME?"});
    QCOMPARE(rig.host.errors.size(), std::size_t(0));
}

// Both TIME commands wait 3000 ms for the modem's answer: a modem 2.5 s late
// still fills the dialog's fields with its value, and the setter's late "OK"
// still ends its exchange.
void ModemClockTest::lateAnswersStillCount()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    // Leaves 500 ms of the 3000 ms wait. The delay applies to both commands, so this test takes
    // about five seconds.
    rig.modem.setFault(mero::sim::Fault::Late, std::chrono::milliseconds(2500));
    ScriptedClockDialog dialog;
    dialog.link = &rig.link;
    dialog.answer = mero::TimeFields{"2001/11/02", "08:07:06", "-0330"};
    mero::SetModemTime(rig.link, dialog);
    QVERIFY(dialog.given);
    QCOMPARE(QString::fromStdString(dialog.given->DateText), QStringLiteral("2026/12/20"));
    QCOMPARE(QString::fromStdString(dialog.given->TimeText), QStringLiteral("14:05:09"));
    QCOMPARE(QString::fromStdString(dialog.given->ZoneText), QStringLiteral("+0100"));
    QCOMPARE(rig.wire(), (QStringList{"AT+T TIME?", "AT+T TIME=\"2001/11/02,08:07:06,-0330\""}));
    // The late "OK" is in the log as soon as SetModemTime returns, which shows that the call
    // waited for it.
    QCOMPARE(rig.log(), QStringList{"OK"});
}

void ModemClockTest::momentInAZone_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("value"); // empty: the zone is refused
    // 2026-12-20 23:30:15 UTC, as clocks in each zone read it.
    QTest::newRow("east, over midnight") << "+0100"
                                         << "2026/12/21,00:30:15,+0100";
    // 23:30:15 plus 5:30 is 29:00:15, hence 05:00:15 on the next day.
    QTest::newRow("half an hour east") << "+0530"
                                       << "2026/12/21,05:00:15,+0530";
    // 23:30:15 less 3:30 is 20:00:15, so the date stays the 20th.
    QTest::newRow("west, half an hour") << "-0330"
                                        << "2026/12/20,20:00:15,-0330";
    QTest::newRow("universal time") << "+0000"
                                    << "2026/12/20,23:30:15,+0000";
    QTest::newRow("the widest east") << "+1400"
                                     << "2026/12/21,13:30:15,+1400";
    QTest::newRow("no sign") << "0100" << QString();
    QTest::newRow("with a colon") << "+01:00" << QString();
    // Four digits after a sign are not enough: the minutes have to be below 60.
    QTest::newRow("sixty minutes") << "+0160" << QString();
    QTest::newRow("beyond fourteen hours") << "-1500" << QString();
    QTest::newRow("a name") << "CET" << QString();
}

// The moment of a clock that knows universal time, as a clock in the zone
// reads it; the zone stays as written.
void ModemClockTest::momentInAZone()
{
    QFETCH(QString, zone);
    QFETCH(QString, value);
    // A fixed moment in UTC keeps the result independent of the machine's clock and time zone, as
    // the C locale below does for its language settings.
    const QDateTime instant(QDate(2026, 12, 20), QTime(23, 30, 15), Qt::UTC);
    const std::optional<mero::TimeTexts> got = mero::FormTimeValueAt(instant, zone, QLocale::c());
    // Checks both directions: a valid zone must convert and a refused one must give nothing. Past
    // this line a result implies a non-empty expected value.
    QCOMPARE(got.has_value(), !value.isEmpty());
    if (got)
        QCOMPARE(got->DateText + "," + got->TimeText + "," + got->ZoneText, value);
    // Every zone the dialog offers converts.
    for (const QString& offered : mero::TimeZoneList())
        QVERIFY2(mero::ZoneOffsetSeconds(offered), qPrintable(offered));
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ModemClockTest)
#include "tst_modem_clock.moc"
