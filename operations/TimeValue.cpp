#include "TimeValue.h"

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
        const qsizetype end = close < 0 ? pattern.size() : close + 1;
        out += pattern.mid(i, end - i);
        i = end;
    }
    return out + edit(plain);
}

TimeTexts FormTimeValue(QDate date, QTime time, const QString& zone, const QLocale& locale)
{
    return {date.toString(ModemDateFormat()), QLocale::c().toString(time, ModemTimeFormat(locale)), zone};
}

} // namespace mero
