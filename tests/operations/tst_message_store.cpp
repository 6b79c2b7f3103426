// Listing, reading and deleting the modem's stored messages: the command lines
// on the wire, the log that shows only the store command's exchange, and the
// modem's "ERROR" for a number it does not hold, shown and not reported.

#include "OperationsFixture.h"

#include "MessageStore.h"

// Every test builds its own rig and so starts with a fresh simulated modem, which keeps a deletion
// in one test or row from changing what another finds. The expected texts are those of the
// messages the simulator holds at the start, so a change there has to be followed here.
class MessageStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandsOnTheWire_data();
    void commandsOnTheWire();
    void deletedMessageIsGone();
    void lateAnswerWithinTheTimeout();
    void offlineSendsNothing();
};

// The verdict is the last line of the log, while shown may stand anywhere in it. For a bare answer
// such as the one to a delete, both are the same line.
void MessageStoreTest::commandsOnTheWire_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("mailType");
    QTest::addColumn<int>("messageId");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("shown"); // a line of the log after the exchange

    // An empty type drops the whole argument, equals sign included, instead of sending an empty
    // pair of quotes.
    QTest::newRow("list before a type is chosen")
        << "list"
        << "" << 0 << "AT+T LIST"
        << "OK"
        << "+T LIST: 7; Type:EMail; To:anna.berg@example.net; Time:2026/12/19,18:15:47; Lines:2";
    QTest::newRow("ALL is quoted like any type")
        << "list"
        << "ALL" << 0 << "AT+T LIST=\"ALL\""
        << "OK"
        << "+T LIST: 9; Type:Fax; To:0407654321; Time:2026/12/20,09:20:05; Lines:2";
    QTest::newRow("list of one type")
        << "list"
        << "Express" << 0 << "AT+T LIST=\"Express\""
        << "OK"
        << "+T LIST: 8; Type:Express; To:Front desk; Time:2026/12/20,07:45:00; Lines:2";
    QTest::newRow("read") << "read"
                          << "" << 3 << "AT+T READ=3"
                          << "OK"
                          << "Your parcel arrives today.";
    QTest::newRow("read two digits") << "read"
                                     << "" << 10 << "AT+T READ=10"
                                     << "OK"
                                     << "Call me back, please.";
    QTest::newRow("read a number the modem does not hold") << "read"
                                                           << "" << 4 << "AT+T READ=4"
                                                           << "ERROR"
                                                           << "ERROR";
    // -12 is clamped to 0 and the command is still sent; the modem answers ERROR because it holds
    // no message 0.
    QTest::newRow("a negative number goes out as 0") << "read"
                                                     << "" << -12 << "AT+T READ=0"
                                                     << "ERROR"
                                                     << "ERROR";
    QTest::newRow("delete") << "delete"
                            << "" << 6 << "AT+T DELETE=6"
                            << "OK"
                            << "OK";
    // The largest 32-bit int must reach the wire with all ten digits.
    QTest::newRow("delete a number the modem does not hold") << "delete"
                                                             << "" << 2147483647 << "AT+T DELETE=2147483647"
                                                             << "ERROR"
                                                             << "ERROR";
}

void MessageStoreTest::commandsOnTheWire()
{
    QFETCH(QString, operation);
    QFETCH(QString, mailType);
    QFETCH(int, messageId);
    QFETCH(QString, line);
    QFETCH(QString, verdict);
    QFETCH(QString, shown);

    OperationsRig rig;
    QVERIFY(rig.open());
    rig.link.log().append("earlier line");
    // Any operation text other than list or read takes the last branch and deletes, so a new row
    // has to spell its operation exactly.
    if (operation == QLatin1String("list"))
        mero::ListMessages(rig.link, mailType.toStdString());
    else if (operation == QLatin1String("read"))
        mero::ReadMessage(rig.link, messageId);
    else
        mero::DeleteMessage(rig.link, messageId);

    QCOMPARE(rig.wire(), QStringList{line});
    const QStringList log = rig.log();
    QVERIFY2(!log.contains(QStringLiteral("earlier line")), "the log shows only this exchange");
    // A listing or a read logs several lines, so the expected one is searched for and the whole
    // log is printed if it is missing.
    QVERIFY2(log.contains(shown), qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(log.last(), verdict);
    QCOMPARE(rig.host.errors.size(), std::size_t(0));
}

void MessageStoreTest::deletedMessageIsGone()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    mero::DeleteMessage(rig.link, 1);
    QCOMPARE(rig.log().last(), QStringLiteral("OK"));
    mero::ListMessages(rig.link, "SMS");
    // An exact comparison: message 1 must be absent from the SMS list, and the "OK" of the delete
    // must be gone too, since the log was started afresh for the listing.
    QCOMPARE(
        rig.log(),
        (QStringList{"+T LIST: 5; Type:SMS; To:01719876543; Time:2026/12/19,11:30:00; Lines:1",
                     "+T LIST: 10; Type:SMS; From:01761112233; Time:2026/12/20,10:03:12; Lines:1", "OK"}));
}

// The store commands wait 10000 ms for the modem's answer: one that comes
// 9 s late still ends the exchange, so the log holds it when the command
// returns.
void MessageStoreTest::lateAnswerWithinTheTimeout()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    // Applied once open() has finished, as its command waits no more than 5000 ms. The read waits
    // 10000 ms, so an answer after 9000 ms is still in time.
    rig.modem.setFault(mero::sim::Fault::Late, std::chrono::milliseconds(9000));
    mero::ReadMessage(rig.link, 3);
    QCOMPARE(rig.wire(), QStringList{"AT+T READ=3"});
    // The emptiness check comes first because last() may not be called on an empty list, which is
    // what a read that gave up early could leave.
    QVERIFY2(!rig.log().isEmpty() && rig.log().last() == QLatin1String("OK"),
             qPrintable(rig.log().join('|')));
    QVERIFY(rig.log().contains(QStringLiteral("Your parcel arrives today.")));
}

void MessageStoreTest::offlineSendsNothing()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    // Changed only after open() succeeded, so the port is open and working and the silence must
    // come from the link state alone.
    rig.link.setLinkState(mero::lsOffline);
    mero::ListMessages(rig.link, "");
    mero::ReadMessage(rig.link, 1);
    mero::DeleteMessage(rig.link, 1);
    // Bytes take a moment to cross the pseudo-terminal. Without this pause the empty list could be
    // seen before a wrongly sent command had arrived.
    QTest::qWait(200);
    QCOMPARE(rig.wire(), QStringList());
}

QTEST_GUILESS_MAIN(MessageStoreTest)
#include "tst_message_store.moc"
