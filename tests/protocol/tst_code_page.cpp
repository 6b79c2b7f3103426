// Which characters a text may carry to the modem, and the words that refuse
// the others: outside code page 1252, or a control character that would end
// or break the dialogue.

#include "CodePage1252.h"

#include <QtTest>

// Each row pairs one code point with the whole refusal text expected for it, and QtTest runs the
// check once per row. The same rows also test IsDialogueControl, whose expected answer is read out
// of the refusal text.
class TestCodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textRefusal_data();
    void textRefusal();
};

void TestCodePage::textRefusal_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<QString>("refusal"); // empty: the character goes out

    // The words "control character" must stay in this tail and out of the other one, because
    // textRefusal() searches for them to tell the two reasons apart.
    const QString control = QStringLiteral(
        ") cannot be sent to the modem: a control character would end or break the dialogue with it.");
    const QString outside =
        QStringLiteral(") cannot be sent to the modem: code page 1252 has no place for it.");

    // The message shows a control character by its control picture, 0x2400 plus the code, so 0x1A
    // appears as U+241A. DEL does not follow that sum and has its own picture, U+2421.
    QTest::newRow("NUL") << 0x00u << QStringLiteral(u"The character \"\u2400\" (U+0000") + control;
    QTest::newRow("TAB goes out") << 0x09u << QString();
    QTest::newRow("LF") << 0x0au << QStringLiteral(u"The character \"\u240a\" (U+000A") + control;
    QTest::newRow("CR") << 0x0du << QStringLiteral(u"The character \"\u240d\" (U+000D") + control;
    QTest::newRow("Ctrl-Z") << 0x1au << QStringLiteral(u"The character \"\u241a\" (U+001A") + control;
    QTest::newRow("ESC") << 0x1bu << QStringLiteral(u"The character \"\u241b\" (U+001B") + control;
    QTest::newRow("unit separator") << 0x1fu << QStringLiteral(u"The character \"\u241f\" (U+001F") + control;
    QTest::newRow("blank goes out") << 0x20u << QString();
    QTest::newRow("tilde goes out") << 0x7eu << QString();
    QTest::newRow("DEL") << 0x7fu << QStringLiteral(u"The character \"\u2421\" (U+007F") + control;
    // Byte 0x80 of code page 1252 is the euro sign, which leaves U+0080 without a byte. The reason
    // expected is therefore the code page, although Unicode counts U+0080 as a control.
    QTest::newRow("C1 without a byte")
        << 0x80u << QStringLiteral(u"The character \"\u0080\" (U+0080") + outside;
    QTest::newRow("C1 of an undefined byte goes out") << 0x81u << QString();
    QTest::newRow("no-break space goes out") << 0xa0u << QString();
    QTest::newRow("euro sign goes out") << 0x20acu << QString();
    QTest::newRow("check mark") << 0x2713u << QStringLiteral(u"The character \"\u2713\" (U+2713") + outside;
    QTest::newRow("control picture itself")
        << 0x241au << QStringLiteral(u"The character \"\u241a\" (U+241A") + outside;
    QTest::newRow("beyond the first plane")
        << 0x1f600u << QStringLiteral(u"The character \"😀\" (U+1F600") + outside;
}

void TestCodePage::textRefusal()
{
    QFETCH(uint, character);
    QFETCH(QString, refusal);
    const char32_t c = character;
    const std::optional<std::string> found = mero::TextRefusal(c);
    QCOMPARE(found.has_value(), !refusal.isEmpty());
    if (found)
        QCOMPARE(QString::fromStdString(*found), refusal);
    // An empty refusal holds no such words, so TAB must not count as a dialogue control.
    QCOMPARE(mero::IsDialogueControl(c), refusal.contains(QLatin1String("control character")));
}

QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_code_page.moc"
