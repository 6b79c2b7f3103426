// The Set Time dialog on its own: its controls, what a showing puts into them
// (and the German error boxes when the modem's date or time cannot be read),
// what "Set" hands back in which locale, the computer's clock button, and the
// zone box that keeps the focus while it holds a zone not in the list.

#include "SetTime.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Handed to the form's constructor, it comes back as the title of the error boxes. The form's own
// title is a different one, as controls() checks.
const QString kTitle = QStringLiteral("MERO   Vorn-AT-Console");

// A copy of what an error box showed, taken before the box closes, so tests can compare it after
// the dialog has ended.
struct SeenError
{
    QString title;
    QString text;
};

// Runs the dialog modally; error boxes are noted and closed, and whileOpen runs
// once the dialog itself is up (it rejects the dialog if whileOpen leaves it open).
int RunDialog(TSetTimeForm& form, std::vector<SeenError>& errors, const std::function<void()>& whileOpen)
{
    // exec() does not return before the dialog closes, so the test's actions have to come from
    // within its event loop. The timer keeps ticking there, and also in the loop of an error box,
    // which would otherwise wait for a user.
    QTimer hand;
    // The timer ticks until exec() returns; this flag limits whileOpen to a single run.
    bool acted = false;
    hand.setInterval(10);
    QObject::connect(&hand, &QTimer::timeout, &form, [&] {
        // This is the modal window on top. An error box above the form is therefore noted and
        // closed first, and whileOpen waits for a later tick.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            errors.push_back({box->windowTitle(), box->text()});
            // Ending the box returns control to the dialog code that opened it, which can then
            // finish showing the form.
            box->done(QMessageBox::Ok);
        } else if (modal == &form && form.isVisible() && !acted && QTest::qWaitForWindowActive(&form)) {
            acted = true;
            whileOpen();
            // If whileOpen has closed the form, by "Set" or Esc, that result stands. Otherwise the
            // form is rejected here, as exec() would never return.
            if (form.isVisible())
                form.reject();
        }
    });
    hand.start();
    // Gives Accepted or Rejected. The timer and the captured references live until this returns,
    // so whileOpen may use the caller's local variables.
    return form.exec();
}

// The three fields as the clock sequence puts them in.
void Fill(TSetTimeForm& form, const QString& date, const QString& time, const QString& zone)
{
    // The same three fields carry the result: "Set" overwrites them, while cancelling leaves these
    // texts in place. They have to be filled before exec(), since the showing reads them.
    form.DateText = date;
    form.TimeText = time;
    form.ZoneText = zone;
}

// Sets the default locale for the life of the guard.
struct LocaleGuard
{
    // Declared before the form in the tests, so the form is built, run and destroyed under this
    // locale. At the end the default goes back to C, where initTestCase() put it, and not to
    // whatever was set before.
    explicit LocaleGuard(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// Most tests fill the form's text fields, let RunDialog() show it and act on it in a lambda, and
// compare afterwards. The lambdas mainly collect values: a failed QCOMPARE inside one would leave
// only the lambda, not the test.
class SetTimeDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Tests without a LocaleGuard then run in the C locale, and the times in their texts do not
    // depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void controls();
    void formShow_data();
    void formShow();
    void setHandsBack_data();
    void setHandsBack();
    void computerClock();
    void zoneBoxKeepsFocus();
    void cancelKeepsTheFields();
};

void SetTimeDialogTest::controls()
{
    TSetTimeForm form(kTitle);
    QCOMPARE(form.windowTitle(), QStringLiteral("Set Time / Timezone"));
    QCOMPARE(form.Label1->text(), QStringLiteral("Date"));
    QCOMPARE(form.Label2->text(), QStringLiteral("Time"));
    QCOMPARE(form.Label3->text(), QStringLiteral("Timezone"));
    QCOMPARE(form.BitBtn1->text(), QStringLiteral("Set"));
    QVERIFY(form.BitBtn1->isDefault());
    QCOMPARE(form.BitBtn2->text(), QStringLiteral("Abbrechen"));
    // The clock button bears an icon and no text.
    QVERIFY(form.SpeedButton1->text().isEmpty());
    QVERIFY(!form.SpeedButton1->icon().isNull());
    QVERIFY(!form.DatePicker->calendarPopup());
    QCOMPARE(form.DatePicker->displayFormat(), QStringLiteral("yyyy/MM/dd"));
    QVERIFY(form.TimeZone_CBox->isEditable());
    // "0000" is the text before any showing and is not a list entry, as the list has "+0000".
    // formShow() relies on this to recognise a zone that was never put in.
    QCOMPARE(form.TimeZone_CBox->currentText(), QStringLiteral("0000"));
    QStringList zones;
    for (int i = 0; i < form.TimeZone_CBox->count(); ++i)
        zones << form.TimeZone_CBox->itemText(i);
    QCOMPARE(zones, (QStringList{"-1200", "-1100", "-1000", "-0900", "-0800", "-0700", "-0600", "-0500",
                                 "-0400", "-0330", "-0300", "-0200", "-0100", "+0000", "+0100", "+0200",
                                 "+0300", "+0330", "+0400", "+0430", "+0500", "+0530", "+0600", "+0700",
                                 "+0800", "+0900", "+0930", "+1000", "+1100", "+1200"}));
    // Tab order: the pickers, "Set", "Abbrechen", the zone box, and round again.
    Fill(form, "2001/11/02", "08:07:06", "+0100");
    // The zone filled in above is in the list. With another one the zone box would hold the focus
    // and the round would not close.
    std::vector<SeenError> errors;
    QList<QWidget*> order;
    int buttonGap = 0;
    RunDialog(form, errors, [&] {
        // right() of a QRect is the last column inside it, hence the extra 1: a button from column
        // 10 with width 80 ends at 89, and a neighbour starting at 96 leaves 96 - 89 - 1 = 6 free
        // columns.
        buttonGap = form.BitBtn2->geometry().left() - form.BitBtn1->geometry().right() - 1;
        form.DatePicker->setFocus();
        // Five widgets make up the round; the sixth step records where the fifth Tab led, which
        // must be the date picker again.
        for (int i = 0; i < 6; ++i) {
            order << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    });
    QCOMPARE(order, (QList<QWidget*>{form.DatePicker, form.TimePicker, form.BitBtn1, form.BitBtn2,
                                     form.TimeZone_CBox, form.DatePicker}));
    // "Set" and "Abbrechen" stand apart, not edge to edge.
    QVERIFY2(buttonGap >= 6, qPrintable(QString::number(buttonGap)));
}

// Each row gives a locale, the three texts and what the widgets show afterwards. An invalid QDate
// or QTime means that the picker keeps its earlier value, and "0000" that the zone was not put in.
// The rows together fix the order: date, then time, then zone, stopping at the first text that
// cannot be read.
void SetTimeDialogTest::formShow_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("shownDate"); // invalid: as before
    QTest::addColumn<QTime>("shownTime"); // invalid: as before
    QTest::addColumn<QString>("shownZone");
    QTest::addColumn<QString>("error");

    QTest::newRow("three fields") << "C"
                                  << "2001/11/02"
                                  << "08:07:06"
                                  << "-0330" << QDate(2001, 11, 2) << QTime(8, 7, 6) << "-0330"
                                  << "";
    QTest::newRow("one-digit month, day and hour read too")
        << "C"
        << "2001/1/2"
        << "8:07:06"
        << "+0100" << QDate(2001, 1, 2) << QTime(8, 7, 6) << "+0100"
        << "";
    // The box is editable, so it can show a text that none of its entries has; only leaving it is
    // restricted.
    QTest::newRow("a zone outside the list is shown unchanged")
        << "C"
        << "2001/11/02"
        << "08:07:06"
        << "+0100,x" << QDate(2001, 11, 2) << QTime(8, 7, 6) << "+0100,x"
        << "";
    // Read with the locale's own AM/PM form: 2:05:09 PM becomes 14:05:09.
    QTest::newRow("12-hour locale") << "en_US"
                                    << "2026/12/20"
                                    << "2:05:09 PM"
                                    << "+0100" << QDate(2026, 12, 20) << QTime(14, 5, 9) << "+0100"
                                    << "";
    // The time is empty too, yet only one box is expected, because reading stops at the date.
    QTest::newRow("empty date: error, nothing set") << "C"
                                                    << ""
                                                    << ""
                                                    << "+0100" << QDate() << QTime() << "0000"
                                                    << "'' ist kein gültiges Datum.";
    // The text has the right form, but February has no 30th day. The readable time after it is not
    // put in either.
    QTest::newRow("a day that does not exist") << "C"
                                               << "2001/02/30"
                                               << "08:07:06"
                                               << "+0100" << QDate() << QTime() << "0000"
                                               << "'2001/02/30' ist kein gültiges Datum.";
    // The date picker is already set when the time fails, so the date is new while time and zone
    // stay as they were.
    QTest::newRow("time that cannot be read: the date is set, the zone is not")
        << "C"
        << "2001/11/02"
        << "25:00:00"
        << "+0100" << QDate(2001, 11, 2) << QTime() << "0000"
        << "'25:00:00' ist keine gültige Uhrzeit.";
    // The modem's clock answers in 24 hours, whatever the locale writes.
    QTest::newRow("24 hours in a 12-hour locale")
        << "en_US"
        << "2001/11/02"
        << "18:46:13"
        << "+0100" << QDate(2001, 11, 2) << QTime(18, 46, 13) << "+0100"
        << "";
    QTest::newRow("24 hours in a 24-hour locale")
        << "de_DE"
        << "2001/11/02"
        << "18:46:13"
        << "+0100" << QDate(2001, 11, 2) << QTime(18, 46, 13) << "+0100"
        << "";
    QTest::newRow("24 hours in C") << "C"
                                   << "2001/11/02"
                                   << "18:46:13"
                                   << "+0100" << QDate(2001, 11, 2) << QTime(18, 46, 13) << "+0100"
                                   << "";
    // Accepting 24 hours everywhere does not work the other way round: "PM" is refused where the
    // locale itself writes 24 hours.
    QTest::newRow("12 hours in a 24-hour locale") << "de_DE"
                                                  << "2001/11/02"
                                                  << "6:46:13 PM"
                                                  << "+0100" << QDate(2001, 11, 2) << QTime() << "0000"
                                                  << "'6:46:13 PM' ist keine gültige Uhrzeit.";
    // 24 is an hour in neither form, so trying the second one must not let it through.
    QTest::newRow("an hour past 23 in a 12-hour locale") << "en_US"
                                                         << "2001/11/02"
                                                         << "24:46:13"
                                                         << "+0100" << QDate(2001, 11, 2) << QTime() << "0000"
                                                         << "'24:46:13' ist keine gültige Uhrzeit.";
}

void SetTimeDialogTest::formShow()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, zone);
    QFETCH(QDate, shownDate);
    QFETCH(QTime, shownTime);
    QFETCH(QString, shownZone);
    QFETCH(QString, error);

    LocaleGuard guard(locale);
    TSetTimeForm form(kTitle);
    // No row uses this date or the time below, so an untouched picker cannot be mistaken for one
    // that was set.
    const QDate before = QDate(1999, 9, 9);
    const QTime beforeTime = QTime(9, 9, 9);
    form.DatePicker->setDate(before);
    form.TimePicker->setTime(beforeTime);
    // Comes after the pickers were preset; the texts reach them only when RunDialog() shows the
    // form.
    Fill(form, date, time, zone);
    std::vector<SeenError> errors;
    QDate seenDate;
    QTime seenTime;
    QString seenZone;
    // The widgets are read while the form is open, after the error boxes have been closed.
    RunDialog(form, errors, [&] {
        seenDate = form.DatePicker->date();
        seenTime = form.TimePicker->time();
        seenZone = form.TimeZone_CBox->currentText();
    });

    QCOMPARE(seenDate, shownDate.isValid() ? shownDate : before);
    QCOMPARE(seenTime, shownTime.isValid() ? shownTime : beforeTime);
    QCOMPARE(seenZone, shownZone);
    if (error.isEmpty()) {
        QCOMPARE(errors.size(), std::size_t(0));
    } else {
        // Exactly one box: a second one for the next field would fail here.
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].title, kTitle);
        QCOMPARE(errors[0].text, error);
    }
}

// The pickers are set to a known time, and the row says which text "Set" must make of it. en_US
// turns 14:05:09 into "2:05:09 PM", and Finnish writes the hour with one digit and points between
// the parts.
void SetTimeDialogTest::setHandsBack_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("timeText");

    // Hours, minutes and seconds with the locale's separator; never a zone name.
    QTest::newRow("C") << "C" << QTime(8, 7, 6) << "08:07:06";
    QTest::newRow("German") << "de_DE" << QTime(14, 5, 9) << "14:05:09";
    QTest::newRow("US English") << "en_US" << QTime(14, 5, 9) << "2:05:09 PM";
    QTest::newRow("Finnish separator") << "fi_FI" << QTime(8, 7, 6) << "8.07.06";
    // Plain digits, as the modem reads them, where the locale has digits of its own.
    QTest::newRow("Arabic digits") << "ar_EG" << QTime(14, 5, 9) << "2:05:09 PM";
}

void SetTimeDialogTest::setHandsBack()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, timeText);

    LocaleGuard guard(locale);
    TSetTimeForm form(kTitle);
    // The start time is written in the form's own format for the current locale, with plain
    // digits. The showing can therefore read it, and an error box in this test would mean a real
    // fault in the reading. For en_US it is "1:02:03 AM".
    Fill(form, "2026/12/20", QLocale::c().toString(QTime(1, 2, 3), TSetTimeForm::TimeFormat(QLocale())),
         "+0100");
    std::vector<SeenError> errors;
    const int result = RunDialog(form, errors, [&] {
        form.DatePicker->setDate(QDate(2001, 11, 2));
        form.TimePicker->setTime(time);
        form.TimeZone_CBox->setEditText("-0330");
        // The click closes the form, so RunDialog() finds it hidden and does not reject it.
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });

    QCOMPARE(errors.size(), std::size_t(0));
    QCOMPARE(result, int(QDialog::Accepted));
    // The date keeps this form in every locale; only the time text follows the row.
    QCOMPARE(form.DateText, QStringLiteral("2001/11/02")); // month and day with two digits
    QCOMPARE(form.TimeText, timeText);
    QCOMPARE(form.ZoneText, QStringLiteral("-0330"));
}

void SetTimeDialogTest::computerClock()
{
    TSetTimeForm form(kTitle);
    Fill(form, "2001/11/02", "08:07:06", "-0330");
    std::vector<SeenError> errors;
    // The two readings enclose the click. The lower limit drops the milliseconds of the first,
    // since the pickers have none: with a click at 12:00:00.700 they show 12:00:00, which would
    // otherwise count as too early.
    QDateTime before;
    QDateTime after;
    QDateTime shown;
    QString zone;
    RunDialog(form, errors, [&] {
        before = QDateTime::currentDateTime();
        form.SpeedButton1->click();
        after = QDateTime::currentDateTime();
        // Date and time are compared as one value, so a run across midnight needs no special case.
        shown = QDateTime(form.DatePicker->date(), form.TimePicker->time());
        zone = form.TimeZone_CBox->currentText();
    });
    // The pickers show whole seconds of the computer's clock.
    QVERIFY2(shown >= before.addMSecs(-before.time().msec()) && shown <= after, qPrintable(shown.toString()));
    // The clock button sets date and time only; the zone from the modem stays.
    QCOMPARE(zone, QStringLiteral("-0330"));
}

// Tries Tab twice, once with a listed zone and once with an unlisted one, and then Enter. Only
// moving the focus is held back by an unlisted zone; confirming is not.
void SetTimeDialogTest::zoneBoxKeepsFocus()
{
    TSetTimeForm form(kTitle);
    Fill(form, "2001/11/02", "08:07:06", "+0100");
    std::vector<SeenError> errors;
    QWidget* focusAfterGoodZone = nullptr;
    QWidget* focusAfterBadZone = nullptr;
    const int result = RunDialog(form, errors, [&] {
        form.TimeZone_CBox->setFocus();
        // From the zone box, the last in the tab order, the focus goes round to the date picker.
        QTest::keyClick(&form, Qt::Key_Tab);
        focusAfterGoodZone = QApplication::focusWidget();

        form.TimeZone_CBox->setFocus();
        // With the old text selected, the typed zone replaces it. The colon makes "+01:00" differ
        // from the entry "+0100".
        form.TimeZone_CBox->lineEdit()->selectAll();
        QTest::keyClicks(form.TimeZone_CBox, "+01:00");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focusAfterBadZone = QApplication::focusWidget();
        // Enter while the focus is still in the box confirms with the text unchanged.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });

    QCOMPARE(focusAfterGoodZone, static_cast<QWidget*>(form.DatePicker));
    QCOMPARE(focusAfterBadZone, static_cast<QWidget*>(form.TimeZone_CBox));
    // Enter reaches "Set", the default button, even though the text is not in the list.
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(form.ZoneText, QStringLiteral("+01:00"));
    // By default an editable QComboBox appends a text confirmed with Enter to its list, so the
    // count must still be the 30 entries of controls().
    QCOMPARE(form.TimeZone_CBox->count(), 30); // Enter added nothing to the list
}

void SetTimeDialogTest::cancelKeepsTheFields()
{
    TSetTimeForm form(kTitle);
    Fill(form, "2001/11/02", "08:07:06", "+0100");
    std::vector<SeenError> errors;
    const int result = RunDialog(form, errors, [&] {
        // A changed picker is needed here: without it, fields written back on Esc would look the
        // same as fields left alone.
        form.DatePicker->setDate(QDate(2020, 1, 1));
        // The key goes to the widget with the focus, as for a user, and has to get from there to
        // the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(form.DateText, QStringLiteral("2001/11/02"));
    QCOMPARE(form.TimeText, QStringLiteral("08:07:06"));
    QCOMPARE(form.ZoneText, QStringLiteral("+0100"));
}

QTEST_MAIN(SetTimeDialogTest)
#include "SetTimeDialogTest.moc"
