#pragma once

// The "Set Time / Timezone" dialog: the modem's date, time and zone to edit.
// It is created once at program start and shown modally; the clock sequence
// puts the modem's fields into DateText, TimeText and ZoneText before each
// showing and reads them back after "Set".

#include <QDialog>
#include <QLocale>
#include <QString>
#include <QStringList>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QToolButton;

class TSetTimeForm : public QDialog
{
    Q_OBJECT

public:
    // programTitle captions the error boxes.
    explicit TSetTimeForm(const QString& programTitle, QWidget* parent = nullptr);
    ~TSetTimeForm() override;

    // The fields carried in and out; they keep their values between showings.
    QString DateText;
    QString TimeText;
    QString ZoneText;

    // Sets the controls from the three fields (FormShow), then runs modally.
    int exec() override;

    // Each time the dialog opens: the date, the time and the zone from the
    // fields. A date or time that cannot be read is reported in an error box and
    // leaves the controls from that one on as they were; the dialog opens all
    // the same.
    void FormShow();
    // Takes the computer's local date and time; the zone stays.
    void SpeedButton1Click();
    // "Set": the fields from the controls, then closes with OK.
    void BitBtn1Click();
    // Leaving the zone box with a text that is not one of the zones puts the
    // focus back into it; nothing is said and the text stays.
    void TimeZone_CBoxExit();

    // The zones offered, in order.
    static const QStringList& ZoneList();
    // The date as the modem writes it: four-digit year, two-digit month and day.
    static QString DateFormat();
    // The locale's long time format without its time-zone name: hours, minutes
    // and seconds with the locale's separator (and its AM/PM marker, if any).
    static QString TimeFormat(const QLocale& locale);

    QLabel* Label1 = nullptr;
    QDateEdit* DatePicker = nullptr;
    QLabel* Label2 = nullptr;
    QTimeEdit* TimePicker = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* TimeZone_CBox = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void showError(const QString& text);
    void focusChanged(const QWidget* old, const QWidget* now);

    QString m_programTitle;
    QMetaObject::Connection m_focusConnection;
};
