#pragma once

// The modem's clock. The modem reports it in its answer to "AT+T TIME?" as
// +T Time: "{Date},{Time},{Zone}" and takes a new value with
// AT+T TIME="{Date},{Time},{Zone}". Reading only shows the answer in the log;
// setting reads the value, lets the user edit it in the Set Time dialog and
// writes it back.

#include "ModemLink.h"

#include <string>
#include <string_view>

namespace mero {

// Both TIME commands wait this long for the modem's answer.
constexpr int kClockTimeoutMs = 3000;
// The time and zone fields keep at most this many characters of the value.
constexpr std::size_t kTimeFieldLimit = 1000;

// The three fields of a TIME value, as the Set Time dialog takes and returns them.
struct TimeFields
{
    std::string DateText; // "yyyy/MM/dd"
    std::string TimeText; // the locale's hours, minutes and seconds
    std::string ZoneText; // sign and four digits, or whatever the user typed
    bool operator==(const TimeFields&) const = default;
};

// Splits a value at its first two commas. Without a comma the date and time are
// empty and the whole value is the zone; further commas stay in the zone.
TimeFields SplitTimeValue(std::string_view value);
// AT+T TIME="{Date},{Time},{Zone}", the fields unchanged.
std::string BuildTimeCommand(const TimeFields& fields);

// What the clock sequence needs of the Set Time dialog.
class ClockDialog
{
public:
    virtual ~ClockDialog() = default;
    // Shows the dialog modally with fields; true when the user closed it with
    // OK, and fields then hold the values to send.
    virtual bool edit(TimeFields& fields) = 0;
};

// "Get &Time": clears the log and asks; the answer stays in the log.
void GetModemTime(ModemLink& link);
// "&Set Time": asks, takes the "Time" value out of the log (all fields empty
// when there is none), clears the log again, runs the dialog and, when it was
// confirmed, sends the setter. Nothing is sent after Cancel.
void SetModemTime(ModemLink& link, ClockDialog& dialog);

} // namespace mero
