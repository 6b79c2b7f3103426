// The response reader: how received bytes become log lines and answer codes.
// Each chunk of a row arrives whole before one reader pass runs.

#include "LinkConstants.h"
#include "LinkFixture.h"

using mero::ResponseCode;

Q_DECLARE_METATYPE(ResponseCode)

class ReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pass_data();
    void pass();
    void idlePassReenablesControls();
    void controlsNotReenabledWithoutFinalAnswer();
    void closedPortPassDoesNothing();
    void floodWithoutLineEndsIsLoggedInPieces();
    void logKeepsWithinItsBounds();
};

void ReaderTest::pass_data()
{
    QTest::addColumn<QStringList>("chunks"); // Latin-1, one reader pass each
    QTest::addColumn<bool>("awaitPrompt");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<ResponseCode>("code");
    QTest::addColumn<QString>("partial");
    QTest::addColumn<QString>("prefix");

    const QString cr = QStringLiteral("\r");
    const QString lf = QStringLiteral("\n");
    using L = QStringList;

    QTest::newRow("echo and OK in one pass")
        << L{"AT" + cr + cr + lf + "OK" + cr + lf} << false << L{"AT", "", "OK"} << mero::rcOk << ""
        << "";
    QTest::newRow("CR LF CR LF ends one line")
        << L{"X" + cr + lf + cr + lf} << false << L{"X"} << mero::rcNone << ""
        << "";
    QTest::newRow("CR CR gives an empty line")
        << L{"X" + cr + cr} << false << L{"X", ""} << mero::rcNone << ""
        << "";
    QTest::newRow("LF LF gives an empty line")
        << L{"X" + lf + lf} << false << L{"X", ""} << mero::rcNone << ""
        << "";
    QTest::newRow("LF CR is one line end") << L{"X" + lf + cr} << false << L{"X"} << mero::rcNone << ""
                                           << "";
    QTest::newRow("CR and LF split across passes") << L{"OK" + cr, lf} << false << L{"OK"} << mero::rcOk << ""
                                                   << "";
    QTest::newRow("only the last line of a pass counts")
        << L{"OK" + cr + lf + "+T MSN: \"1\"" + cr + lf} << false << L{"OK", "+T MSN: \"1\""} << mero::rcNone
        << ""
        << "";
    QTest::newRow("letter case counts") << L{"ok" + cr + lf} << false << L{"ok"} << mero::rcNone << ""
                                        << "";
    QTest::newRow("leading blank counts") << L{" OK" + cr + lf} << false << L{" OK"} << mero::rcNone << ""
                                          << "";
    QTest::newRow("trailing blank counts")
        << L{"ERROR " + cr + lf} << false << L{"ERROR "} << mero::rcNone << ""
        << "";
    QTest::newRow("ERROR") << L{"ERROR" + cr + lf} << false << L{"ERROR"} << mero::rcError << ""
                           << "";
    QTest::newRow("ERROR ignored while awaiting the prompt")
        << L{"ERROR" + cr + lf} << true << L{"ERROR"} << mero::rcNone << ""
        << "";
    QTest::newRow("OK ignored while awaiting the prompt")
        << L{"OK" + cr + lf} << true << L{"OK"} << mero::rcNone << ""
        << "";
    QTest::newRow("prompt then echoed text")
        << L{cr + lf + "> ", "T" + cr} << true << L{"", "> T"} << mero::rcPrompt << ""
        << "";
    QTest::newRow("prompt at the end of a pass")
        << L{cr + lf + "> "} << false << L{""} << mero::rcPrompt << " "
        << ">";
    QTest::newRow("a complete line starting with > is no prompt")
        << L{">abc" + cr + lf} << false << L{">abc"} << mero::rcNone << ""
        << "";
    QTest::newRow("ERROR wins over a prompt in the same pass")
        << L{"ERROR" + cr + lf + ">"} << false << L{"ERROR"} << mero::rcError << ">"
        << "";
    QTest::newRow("prompt left by ERROR is taken by the next pass")
        << L{"ERROR" + cr + lf + ">", "x"} << false << L{"ERROR"} << mero::rcPrompt << "x"
        << ">";
    QTest::newRow("prompt wins over OK in the same pass")
        << L{"OK" + cr + lf + ">"} << false << L{"OK"} << mero::rcPrompt << ""
        << ">";
    QTest::newRow("control bytes stay in the line")
        << L{QStringLiteral("a\x1b\x1a") + QChar(0) + "b" + cr + lf} << false
        << L{QStringLiteral("a\x1b\x1a") + QChar(0) + "b"} << mero::rcNone << ""
        << "";
    QTest::newRow("bytes above 127 are one character each")
        << L{QString::fromLatin1("\xe4\xfc\xff") + cr + lf} << false << L{QString::fromLatin1("\xe4\xfc\xff")}
        << mero::rcNone << ""
        << "";
}

void ReaderTest::pass()
{
    QFETCH(QStringList, chunks);
    QFETCH(bool, awaitPrompt);
    QFETCH(QStringList, log);
    QFETCH(ResponseCode, code);
    QFETCH(QString, partial);
    QFETCH(QString, prefix);

    LinkFixture f;
    QVERIFY(f.open());
    f.link.AwaitPrompt = awaitPrompt;
    for (const QString& chunk : chunks) {
        f.arrive(chunk.toLatin1().toStdString());
        f.link.Timer1Timer();
    }
    QStringList logged;
    for (const std::string& line : f.link.log().lines()) {
        logged << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    }
    QCOMPARE(logged, log);
    QCOMPARE(f.link.CurrentResponse, code);
    QCOMPARE(QString::fromLatin1(f.link.PartialLine().c_str()), partial);
    QCOMPARE(QString::fromLatin1(f.link.LinePrefix().c_str()), prefix);
    if (code == mero::rcPrompt) {
        QVERIFY(!f.link.AwaitPrompt); // the prompt ends the wait for it
    } else {
        QCOMPARE(f.link.AwaitPrompt, awaitPrompt);
    }
}

void ReaderTest::idlePassReenablesControls()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.arrive("OK\r\n");
    f.link.Timer1Timer();
    f.host.enables.clear();
    f.link.Timer1Timer(); // nothing waits: no bytes, no classification
    QCOMPARE(f.link.CurrentResponse, mero::rcOk);
    QCOMPARE(f.host.enables.size(), std::size_t(1));
    QCOMPARE(f.host.enables.front(), std::make_pair(true, true));
}

void ReaderTest::controlsNotReenabledWithoutFinalAnswer()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.arrive("\r\n> ");
    f.link.Timer1Timer();
    QCOMPARE(f.link.CurrentResponse, mero::rcPrompt);
    QVERIFY(f.host.enables.empty());
}

void ReaderTest::closedPortPassDoesNothing()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.arrive("OK\r\n");
    f.link.ClosePort();
    f.link.Timer1Timer();
    QVERIFY(f.link.log().lines().empty());
    QCOMPARE(f.link.CurrentResponse, mero::rcNone);
    QVERIFY(f.host.enables.empty());
}

void ReaderTest::floodWithoutLineEndsIsLoggedInPieces()
{
    LinkFixture f;
    QVERIFY(f.open());
    const std::size_t total = mero::kMaxPartialLine + 1000;
    std::string flood;
    for (std::size_t i = 0; i < total; ++i) {
        flood.push_back(static_cast<char>('a' + i % 26));
    }
    // Deliver in pieces the terminal buffer takes, reading as they arrive.
    for (std::size_t at = 0; at < flood.size(); at += 2048) {
        f.arrive(flood.substr(at, 2048));
        f.link.Timer1Timer();
    }
    const auto& lines = f.link.log().lines();
    QCOMPARE(lines.size(), std::size_t(1));
    QCOMPARE(lines[0].size(), mero::kMaxPartialLine);
    // Nothing vanished: the logged piece and the unfinished rest give the whole.
    QCOMPARE(lines[0] + f.link.PartialLine(), flood);
}

void ReaderTest::logKeepsWithinItsBounds()
{
    // Long pieces of a flood: the byte bound gives way long before the line bound.
    mero::ResponseLog log;
    const std::size_t pieces = 2 * mero::kMaxLogBytes / mero::kMaxPartialLine;
    std::size_t held = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        log.append(std::string(mero::kMaxPartialLine - 8, 'x') + std::to_string(10000000 + i));
        held = 0;
        for (const std::string& line : log.lines()) {
            held += line.size();
        }
        QVERIFY(held <= mero::kMaxLogBytes);
    }
    // Every line is either held or counted as given away, and the newest is whole.
    QCOMPARE(log.size() + log.droppedLines(), pieces);
    QVERIFY(log.droppedLines() > 0);
    QCOMPARE(log.lines().back().substr(mero::kMaxPartialLine - 8), std::to_string(10000000 + pieces - 1));
}

QTEST_GUILESS_MAIN(ReaderTest)
#include "tst_reader.moc"
