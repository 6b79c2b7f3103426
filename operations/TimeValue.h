#pragma once

// The date and time fields of a TIME value as the Set Time dialog forms them
// when the user presses "Set": the date as "yyyy/MM/dd", the time in the
// locale's long time format, the zone as given. The dialog and the command
// line both form the value here; no widgets.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>

namespace mero {

// The date as the modem writes it: four-digit year, two-digit month and day.
QString ModemDateFormat();

// The locale's long time format without its time-zone name: hours, minutes
// and seconds with the locale's separator (and its AM/PM marker, if any).
QString ModemTimeFormat(const QLocale& locale);

// Rewrites the unquoted parts of a date or time pattern with edit, leaving
// quoted literals ('...', with '' for a quote) as they stand.
QString MapUnquoted(const QString& pattern, const std::function<QString(const QString&)>& edit);

struct TimeTexts
{
    QString DateText;
    QString TimeText;
    QString ZoneText;
};

// The three fields from a date, a time and a zone: the time in the locale's
// long format, but with plain digits and the C locale's AM/PM words, whatever
// the locale writes, since the modem reads ASCII. The zone is taken unchanged.
TimeTexts FormTimeValue(QDate date, QTime time, const QString& zone, const QLocale& locale);

// The zones the Set Time dialog offers, in order: the offset from universal
// time as a sign and four digits, hours and minutes.
const QStringList& TimeZoneList();

// The offset from universal time, in seconds, of a zone written as a sign and
// four digits (hours up to 14, minutes up to 59); nothing for any other text.
std::optional<int> ZoneOffsetSeconds(const QString& zone);

// The three fields for the moment instant as a clock in zone reads it, formed
// as FormTimeValue forms them; nothing when zone is not a sign and four digits.
std::optional<TimeTexts> FormTimeValueAt(const QDateTime& instant, const QString& zone,
                                         const QLocale& locale);

} // namespace mero
