/*
 * Forms the date, time and zone texts of a TIME value and supplies the formats that the Set Time
 * dialog shows and parses with. The time format comes from the locale through MapUnquoted, which
 * edits only the pattern parts outside quotes. FormTimeValueAt turns the zone text into an offset,
 * shifts the instant by it and hands over to FormTimeValue, so both give the same layout.
 */
#include "TimeValue.h"

#include <QRegularExpression>

namespace mero {

namespace {

// Removes every time-zone token ("t" in any length) with one blank beside it.
QString WithoutZone(const QString& plain)
{
    QString out = plain;
    for (qsizetype at = out.indexOf(QLatin1Char('t')); at >= 0; at = out.indexOf(QLatin1Char('t'))) {
        qsizetype end = at;
        while (end < out.size() && out[end] == QLatin1Char('t'))
            ++end;
        // The blank before the token goes first, else the one after it: "HH:mm:ss t" and "t
        // HH:mm:ss" both become "HH:mm:ss".
        if (at > 0 && out[at - 1].isSpace())
            --at;
        else if (end < out.size() && out[end].isSpace())
            ++end;
        out.remove(at, end - at);
    }
    return out;
}

} // namespace

QString ModemDateFormat()
{
    return QStringLiteral("yyyy/MM/dd");
}

QString ModemTimeFormat(const QLocale& locale)
{
    return MapUnquoted(locale.timeFormat(QLocale::LongFormat), WithoutZone).trimmed();
}

QString MapUnquoted(const QString& pattern, const std::function<QString(const QString&)>& edit)
{
    QString out;
    QString plain;
    qsizetype i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != QLatin1Char('\'')) {
            plain += pattern[i++];
            continue;
        }
        out += edit(plain);
        plain.clear();
        const qsizetype close = pattern.indexOf(QLatin1Char('\''), i + 1);
        // A quote that is never closed makes the rest of the pattern literal.
        const qsizetype end = close < 0 ? pattern.size() : close + 1;
        out += pattern.mid(i, end - i);
        i = end;
    }
    return out + edit(plain);
}

TimeTexts FormTimeValue(QDate date, QTime time, const QString& zone, const QLocale& locale)
{
    // The locale gives only the pattern; the C locale keeps the digits plain.
    return {date.toString(ModemDateFormat()), QLocale::c().toString(time, ModemTimeFormat(locale)), zone};
}

const QStringList& TimeZoneList()
{
    static const QStringList zones = {
        "-1200", "-1100", "-1000", "-0900", "-0800", "-0700", "-0600", "-0500", "-0400", "-0330",
        "-0300", "-0200", "-0100", "+0000", "+0100", "+0200", "+0300", "+0330", "+0400", "+0430",
        "+0500", "+0530", "+0600", "+0700", "+0800", "+0900", "+0930", "+1000", "+1100", "+1200",
    };
    return zones;
}

// Takes more than TimeZoneList offers, such as "+0545", but needs the sign: "0000" gives nothing.
std::optional<int> ZoneOffsetSeconds(const QString& zone)
{
    static const QRegularExpression form(QStringLiteral("^([+-])([0-9]{2})([0-5][0-9])$"));
    const QRegularExpressionMatch match = form.match(zone);
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(2).toInt();
    if (hours > 14)
        return std::nullopt;
    // "-0330" gives (3 * 60 + 30) * 60 = 12600, returned as -12600.
    const int seconds = (hours * 60 + match.captured(3).toInt()) * 60;
    return match.captured(1) == QLatin1String("-") ? -seconds : seconds;
}

std::optional<TimeTexts> FormTimeValueAt(const QDateTime& instant, const QString& zone, const QLocale& locale)
{
    const std::optional<int> offset = ZoneOffsetSeconds(zone);
    if (!offset)
        return std::nullopt;
    // The date can change too: 23:30 UTC at "+0100" is 00:30 the next day.
    const QDateTime there = instant.toOffsetFromUtc(*offset);
    return FormTimeValue(there.date(), there.time(), zone, locale);
}

} // namespace mero
