// The integer spin edit on its own: the value its text stands for, what may be
// typed or pasted, stepping without limits of its own, and when it says it
// changed or was left.

#include "IntegerSpinEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <climits>

// valueOf calls the conversion by itself, without a widget; the other tests show a real control,
// because keys, the clipboard and focus need one. Each function ending in _data supplies the rows
// for the test it is named after.
class IntegerSpinEditTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueOf_data();
    void valueOf();
    void typing_data();
    void typing();
    void pasteOfOtherCharactersRefused();
    void stepping_data();
    void stepping();
    void changedAndExited();
};

// The text counts only if all of it is one int with at most one sign in front; anything else
// stands for 0. Nothing is salvaged from a partly good text: "1-2" gives 0, not 1.
void IntegerSpinEditTest::valueOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("leading zeros") << "0012" << 12;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("lone minus") << "-" << 0;
    QTest::newRow("lone plus") << "+" << 0;
    QTest::newRow("sign inside") << "1-2" << 0;
    QTest::newRow("two signs") << "--1" << 0;
    QTest::newRow("largest") << "2147483647" << INT_MAX;
    // Out of range means 0, not the nearest limit: 2147483647 is still taken, one more falls to 0.
    QTest::newRow("one above the largest") << "2147483648" << 0;
    // The smallest int has no positive counterpart, so reading the digits first and negating
    // afterwards would overflow on this row.
    QTest::newRow("smallest") << "-2147483648" << INT_MIN;
    QTest::newRow("one below the smallest") << "-2147483649" << 0;
    QTest::newRow("far out of range") << "99999999999999999999999" << 0;
    QTest::newRow("blank") << " 1" << 0;
}

void IntegerSpinEditTest::valueOf()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(TIntegerSpinEdit::ValueOf(text), value);
}

// Typing goes on behind the "0" that a new control shows, which is why each expected text begins
// with it.
void IntegerSpinEditTest::typing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("digits") << "123"
                            << "0123";
    // Each key is judged by itself: the 1 and the 2 stay, the a and the b are dropped, leaving
    // "012".
    QTest::newRow("letters refused") << "1a2b"
                                     << "012";
    // Only the character matters here, not its place, so the field can hold texts that are no
    // number. Such a text then has the value 0, as with "1-2" above.
    QTest::newRow("signs taken") << "+-"
                                 << "0+-";
    QTest::newRow("blank and point refused") << " 1.5"
                                             << "015";
}

void IntegerSpinEditTest::typing()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    TIntegerSpinEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QCOMPARE(edit.text(), QStringLiteral("0"));
    edit.setFocus();
    // Puts the cursor at the end without selecting anything. With the "0" selected, the first key
    // would replace it and "123" would not become "0123".
    edit.findChild<QLineEdit*>()->end(false);
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), text);
}

// A paste is taken whole or not at all: "12ab" changes nothing, whereas the same characters typed
// one by one would leave the digits.
void IntegerSpinEditTest::pasteOfOtherCharactersRefused()
{
    TIntegerSpinEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    auto* line = edit.findChild<QLineEdit*>();
    // The selection makes an accepted paste replace the "0", giving "-42" and not "0-42". It is
    // made only once, so it also has to survive the refused paste.
    line->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("12ab"));
    line->paste();
    QCOMPARE(edit.text(), QStringLiteral("0"));
    QApplication::clipboard()->setText(QStringLiteral("-42"));
    line->paste();
    QCOMPARE(edit.text(), QStringLiteral("-42"));
}

// A step goes from the value, not the text: "0012" is 12 and becomes "13", a lone "-" is 0 and
// becomes "1". At either end of int the value stays, where one more step would overflow.
void IntegerSpinEditTest::stepping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");

    QTest::newRow("up on 0") << "0" << int(Qt::Key_Up) << "1";
    QTest::newRow("down on 0, no limit of its own") << "0" << int(Qt::Key_Down) << "-1";
    QTest::newRow("up drops leading zeros") << "0012" << int(Qt::Key_Up) << "13";
    QTest::newRow("up on a lone minus") << "-" << int(Qt::Key_Up) << "1";
    QTest::newRow("up on the largest stays") << "2147483647" << int(Qt::Key_Up) << "2147483647";
    QTest::newRow("down on the smallest stays") << "-2147483648" << int(Qt::Key_Down) << "-2147483648";
}

void IntegerSpinEditTest::stepping()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, after);
    TIntegerSpinEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText(text);
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key(key));
    QCOMPARE(edit.text(), after);
    // The buttons step as the keys do.
    edit.setText(text);
    // Filled in by hand because initStyleOption() is protected. The style works out the button's
    // rectangle from these fields, so they have to match the control as it is drawn.
    QStyleOptionSpinBox option;
    option.initFrom(&edit);
    option.subControls =
        QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.buttonSymbols = edit.buttonSymbols();
    option.frame = edit.hasFrame();
    const QRect button = edit.style()->subControlRect(
        QStyle::CC_SpinBox, &option, key == Qt::Key_Up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown,
        &edit);
    // Starts from the row's text again, set just above; without that the "0" row would go on from
    // "1" and end at "2".
    QTest::mouseClick(&edit, Qt::LeftButton, {}, button.center());
    QCOMPARE(edit.text(), after);
}

void IntegerSpinEditTest::changedAndExited()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new TIntegerSpinEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    // Focus events only reach the children of an active window, so the counts below depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The spies are attached once the window is up, so signals sent during construction or showing
    // are not counted.
    QSignalSpy changed(edit, &TIntegerSpinEdit::changed);
    QSignalSpy exited(edit, &TIntegerSpinEdit::exited);

    edit->setFocus();
    QTest::keyClicks(edit, "12");
    // One signal for each character typed, not one for the finished number.
    QCOMPARE(changed.count(), 2);
    // A value set from code is announced too, which takes the count from two to three. A handler
    // that sets the value itself will therefore be called again.
    edit->setValue(5);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(exited.count(), 0);

    other->setFocus();
    QCOMPARE(exited.count(), 1);
    // Another window taking the focus is no leaving of the field.
    edit->setFocus();
    // A window without a parent, so the field loses the focus through a change of active window
    // and not to a sibling. The count must stay at the one from the move to the other field.
    QWidget popup;
    popup.show();
    popup.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    QCOMPARE(exited.count(), 1);
}

QTEST_MAIN(IntegerSpinEditTest)
#include "IntegerSpinEditTest.moc"
