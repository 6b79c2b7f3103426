#include "SetTime.h"

#include "TimeValue.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>

namespace {

// The zone box's text before the modem has given one.
const QString kStartZone = QStringLiteral("0000");

using mero::MapUnquoted;

// Single letters read one or two digits, so "8:07:06" reads as well as
// "08:07:06", and "2001/1/2" as well as "2001/01/02".
QString LooseDigits(const QString& plain)
{
    QString out = plain;
    for (const char* pair : {"MM", "dd", "HH", "hh", "mm", "ss"})
        out.replace(QLatin1String(pair), QLatin1String(pair, 1));
    return out;
}

// A picture of a clock face, for the button that takes the computer's clock.
QIcon ClockIcon()
{
    QPixmap picture(20, 20);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(2, 2, 16, 16));
    painter.drawLine(QPointF(10, 10), QPointF(10, 5));
    painter.drawLine(QPointF(10, 10), QPointF(14, 12));
    return QIcon(picture);
}

} // namespace

TSetTimeForm::TSetTimeForm(const QString& programTitle, QWidget* parent)
    : QDialog(parent), m_programTitle(programTitle)
{
    setObjectName(QStringLiteral("SetTimeForm"));
    setWindowTitle(QStringLiteral("Set Time / Timezone"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    buildLayout();

    connect(SpeedButton1, &QToolButton::clicked, this, &TSetTimeForm::SpeedButton1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TSetTimeForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TSetTimeForm::reject);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget* old, QWidget* now) { focusChanged(old, now); });
}

TSetTimeForm::~TSetTimeForm()
{
    // The controls go after this body; their last focus changes are no concern of the dialog.
    disconnect(m_focusConnection);
}

void TSetTimeForm::buildLayout()
{
    Label1 = new QLabel(QStringLiteral("Date"), this);
    DatePicker = new QDateEdit(this);
    DatePicker->setObjectName(QStringLiteral("DatePicker"));
    DatePicker->setCalendarPopup(false);
    DatePicker->setDisplayFormat(DateFormat());
    DatePicker->setDate(QDate::currentDate());
    Label1->setBuddy(DatePicker);

    Label2 = new QLabel(QStringLiteral("Time"), this);
    TimePicker = new QTimeEdit(this);
    TimePicker->setObjectName(QStringLiteral("TimePicker"));
    TimePicker->setDisplayFormat(TimeFormat(locale()));
    TimePicker->setTime(QTime::currentTime());
    Label2->setBuddy(TimePicker);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(ClockIcon());
    // The button shows only a clock: its name is what a screen reader says.
    SpeedButton1->setAccessibleName(QStringLiteral("Computer's date and time"));
    SpeedButton1->setToolTip(QStringLiteral("Take the computer's date and time"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    Label3 = new QLabel(QStringLiteral("Timezone"), this);
    TimeZone_CBox = new QComboBox(this);
    TimeZone_CBox->setObjectName(QStringLiteral("TimeZone_CBox"));
    TimeZone_CBox->setEditable(true);
    // Enter confirms the dialog; it must not add the typed text to the list.
    TimeZone_CBox->setInsertPolicy(QComboBox::NoInsert);
    TimeZone_CBox->addItems(ZoneList());
    TimeZone_CBox->setCurrentIndex(-1);
    TimeZone_CBox->setEditText(kStartZone);
    Label3->setBuddy(TimeZone_CBox);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("Set"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("Abbrechen"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label2, 0, 1);
    grid->addWidget(DatePicker, 1, 0);
    grid->addWidget(TimePicker, 1, 1);
    grid->addWidget(SpeedButton1, 1, 2);
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(Label3, 3, 0);
    grid->addWidget(TimeZone_CBox, 4, 0);
    grid->setRowMinimumHeight(5, 12);
    auto* buttons = new QHBoxLayout;
    // The grid's own spacing differs by direction, so the row would fall back
    // to none at all and the buttons would touch.
    buttons->setSpacing(grid->horizontalSpacing());
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, 6, 0, 1, 3);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Tab goes from picker to picker, not through the sections of each.
    DatePicker->installEventFilter(this);
    TimePicker->installEventFilter(this);
    setTabOrder(DatePicker, TimePicker);
    setTabOrder(TimePicker, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, TimeZone_CBox);
}

const QStringList& TSetTimeForm::ZoneList()
{
    return mero::TimeZoneList();
}

QString TSetTimeForm::DateFormat()
{
    return mero::ModemDateFormat();
}

QString TSetTimeForm::TimeFormat(const QLocale& locale)
{
    return mero::ModemTimeFormat(locale);
}

int TSetTimeForm::exec()
{
    FormShow();
    return QDialog::exec();
}

void TSetTimeForm::FormShow()
{
    DatePicker->setDisplayFormat(DateFormat());
    const QDate date = QDate::fromString(DateText, MapUnquoted(DateFormat(), LooseDigits));
    if (!date.isValid() || date < DatePicker->minimumDate() || date > DatePicker->maximumDate()) {
        showError(QStringLiteral("'%1' ist kein gültiges Datum.").arg(DateText));
        return;
    }
    DatePicker->setDate(date);

    // The modem's time comes back as the console wrote it: in the locale's
    // pattern with plain digits; the locale's own digits and AM/PM words are
    // read too.
    const QString pattern = MapUnquoted(TimeFormat(locale()), LooseDigits);
    QTime time = QTime::fromString(TimeText, pattern);
    if (!time.isValid())
        time = locale().toTime(TimeText, pattern);
    // The modem's own clock reports 24 hours whatever the console sent it,
    // "18:46:13" where a 12-hour locale writes "6:46:13 PM".
    if (!time.isValid())
        time = QTime::fromString(TimeText, MapUnquoted(QStringLiteral("HH:mm:ss"), LooseDigits));
    if (!time.isValid()) {
        showError(QStringLiteral("'%1' ist keine gültige Uhrzeit.").arg(TimeText));
        return;
    }
    TimePicker->setTime(time);

    TimeZone_CBox->setEditText(ZoneText);
}

void TSetTimeForm::SpeedButton1Click()
{
    const QDateTime now = QDateTime::currentDateTime();
    DatePicker->setDate(now.date());
    TimePicker->setTime(now.time());
}

void TSetTimeForm::BitBtn1Click()
{
    const mero::TimeTexts value =
        mero::FormTimeValue(DatePicker->date(), TimePicker->time(), TimeZone_CBox->currentText(), locale());
    DateText = value.DateText;
    TimeText = value.TimeText;
    ZoneText = value.ZoneText;
    accept();
}

void TSetTimeForm::TimeZone_CBoxExit()
{
    if (ZoneList().contains(TimeZone_CBox->currentText()))
        return;
    if (TimeZone_CBox->isVisible() && TimeZone_CBox->isEnabled())
        TimeZone_CBox->setFocus(Qt::OtherFocusReason);
}

void TSetTimeForm::showError(const QString& text)
{
    // The dialog is not on screen yet: the box stands over the window that opens it.
    QMessageBox box(QMessageBox::Critical, m_programTitle, text, QMessageBox::Ok,
                    parentWidget() ? parentWidget() : this);
    box.exec();
}

bool TSetTimeForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == DatePicker || watched == TimePicker) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSetTimeForm::focusChanged(const QWidget* old, const QWidget* now)
{
    // The zone box is left when the focus goes to another control of this
    // dialog; its own list, another window or another program do not count.
    auto inZoneBox = [this](const QWidget* w) {
        return w && (w == TimeZone_CBox || TimeZone_CBox->isAncestorOf(w));
    };
    if (inZoneBox(old) && now && !inZoneBox(now) && now->window() == this)
        TimeZone_CBoxExit();
}
