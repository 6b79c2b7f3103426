// The modem's clock: reading and writing its value "yyyy/MM/dd,{time},{zone}"
// in the form it was set, and a running clock that goes on from that value.

#include "SimModemPrivate.h"

#include <chrono>

namespace mero::sim {

namespace {

// The modem's clock value "yyyy/MM/dd,{time},{zone}": the time as hours (one
// or two digits), minutes and seconds with any separator and an optional AM or
// PM marker after a blank, the zone as an optional sign and four digits. The
// form of the time is kept, so that a running clock reports it as it was set.
struct ClockValue
{
    std::chrono::sys_seconds at; // date and time of day, counted as if UTC
    std::size_t hourDigits = 2;
    char firstSeparator = ':';
    char secondSeparator = ':';
    std::string marker; // " AM", " pm", ... as received; empty for a 24-hour time
    std::string zone;
};

// Reads count digits (or, with minimum below count, between minimum and count).
std::optional<int> readNumber(std::string_view text, std::size_t& at, std::size_t minimum, std::size_t count)
{
    std::size_t n = 0;
    int value = 0;
    while (n < count && at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9') {
        value = value * 10 + (text[at + n] - '0');
        ++n;
    }
    if (n < minimum) {
        return std::nullopt;
    }
    at += n;
    return value;
}

std::optional<ClockValue> parseClock(std::string_view value)
{
    using namespace std::chrono;
    const std::size_t firstComma = value.find(',');
    const std::size_t secondComma =
        value.find(',', firstComma + (firstComma == std::string_view::npos ? 0 : 1));
    if (firstComma == std::string_view::npos || secondComma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view date = value.substr(0, firstComma);
    const std::string_view time = value.substr(firstComma + 1, secondComma - firstComma - 1);
    const std::string_view zone = value.substr(secondComma + 1);

    std::size_t at = 0;
    const auto y = readNumber(date, at, 4, 4);
    const bool slash1 = at < date.size() && date[at++] == '/';
    const auto m = readNumber(date, at, 1, 2);
    const bool slash2 = at < date.size() && date[at++] == '/';
    const auto d = readNumber(date, at, 1, 2);
    if (!y || !m || !d || !slash1 || !slash2 || at != date.size()) {
        return std::nullopt;
    }
    const year_month_day day{year(*y), month(static_cast<unsigned>(*m)),
                             std::chrono::day(static_cast<unsigned>(*d))};
    if (!day.ok()) {
        return std::nullopt;
    }

    ClockValue clock;
    at = 0;
    const auto hour = readNumber(time, at, 1, 2);
    clock.hourDigits = at;
    if (!hour || at >= time.size()) {
        return std::nullopt;
    }
    clock.firstSeparator = time[at++];
    const auto minute = readNumber(time, at, 2, 2);
    if (!minute || at >= time.size()) {
        return std::nullopt;
    }
    clock.secondSeparator = time[at++];
    const auto second = readNumber(time, at, 2, 2);
    if (!second || clock.firstSeparator == ' ' || clock.secondSeparator == ' ') {
        return std::nullopt;
    }
    clock.marker = std::string(time.substr(at));
    int hour24 = *hour;
    if (clock.marker.empty()) {
        if (*hour > 23) {
            return std::nullopt;
        }
    } else {
        std::string word = clock.marker.substr(1);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](char c) { return static_cast<char>(c & ~0x20); });
        if (clock.marker[0] != ' ' || (word != "AM" && word != "PM") || *hour < 1 || *hour > 12) {
            return std::nullopt;
        }
        hour24 = *hour % 12 + (word == "PM" ? 12 : 0);
    }
    if (*minute > 59 || *second > 59) {
        return std::nullopt;
    }

    at = zone.starts_with('+') || zone.starts_with('-') ? 1 : 0;
    const auto hh = readNumber(zone, at, 2, 2);
    const auto mm = readNumber(zone, at, 2, 2);
    if (!hh || !mm || at != zone.size() || *hh > 14 || *mm > 59) {
        return std::nullopt;
    }
    clock.zone = std::string(zone);
    clock.at = sys_days(day) + hours(hour24) + minutes(*minute) + seconds(*second);
    return clock;
}

std::string twoDigits(unsigned value)
{
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// The clock value later seconds after it was read, in the form it was read.
std::string formatClock(const ClockValue& clock, std::chrono::seconds later)
{
    using namespace std::chrono;
    const sys_seconds at = clock.at + later;
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    unsigned hour = static_cast<unsigned>(time.hours().count());
    std::string marker = clock.marker;
    if (!marker.empty()) {
        // Keep the marker's letter case; only AM and PM swap.
        const bool lower = marker[1] == 'a' || marker[1] == 'p';
        marker[1] = hour < 12 ? (lower ? 'a' : 'A') : (lower ? 'p' : 'P');
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    std::string hourText = twoDigits(hour);
    if (clock.hourDigits == 1 && hour < 10) {
        hourText.erase(0, 1);
    }
    return std::to_string(static_cast<int>(date.year())) + "/" +
           twoDigits(static_cast<unsigned>(date.month())) + "/" +
           twoDigits(static_cast<unsigned>(date.day())) + "," + hourText + clock.firstSeparator +
           twoDigits(static_cast<unsigned>(time.minutes().count())) + clock.secondSeparator +
           twoDigits(static_cast<unsigned>(time.seconds().count())) + marker + "," + clock.zone;
}

} // namespace

std::optional<std::string> clockValue(std::string_view value)
{
    if (!parseClock(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

void SimModem::setClockRunning(bool running)
{
    std::lock_guard lock(m_mutex);
    if (running == m_clockRunning) {
        return;
    }
    // A stopped clock keeps the time it showed; a started one goes on from it.
    m_settings["Time"] = clockReading();
    m_clockSetAt = std::chrono::steady_clock::now();
    m_clockRunning = running;
}

// With m_mutex held.
std::string SimModem::clockReading() const
{
    const auto it = m_settings.find("Time");
    const std::string value = it == m_settings.end() ? std::string() : it->second;
    const auto clock = m_clockRunning ? parseClock(value) : std::nullopt;
    if (!clock) {
        return value;
    }
    return formatClock(
        *clock, std::chrono::floor<std::chrono::seconds>(std::chrono::steady_clock::now() - m_clockSetAt));
}

} // namespace mero::sim
