#include "ModemClock.h"

#include "AnswerParser.h"

namespace mero {

namespace {
constexpr std::string_view kTimeQuery = "AT+T TIME?";
} // namespace

TimeFields SplitTimeValue(std::string_view value)
{
    TimeFields fields;
    std::string_view rest = value;
    if (const std::size_t comma = value.find(','); comma != std::string_view::npos) {
        fields.DateText = value.substr(0, comma);
        rest = value.substr(comma + 1, kTimeFieldLimit);
    }
    if (const std::size_t comma = rest.find(','); comma != std::string_view::npos) {
        fields.TimeText = rest.substr(0, comma);
        fields.ZoneText = rest.substr(comma + 1, kTimeFieldLimit);
    } else {
        fields.ZoneText = rest;
    }
    return fields;
}

std::string BuildTimeCommand(const TimeFields& fields)
{
    std::string line = "AT+T TIME=\"";
    line += fields.DateText;
    line += ',';
    line += fields.TimeText;
    line += ',';
    line += fields.ZoneText;
    line += '"';
    return line;
}

void GetModemTime(ModemLink& link)
{
    const ModemLink::OperationScope operation(link);
    link.log().clear();
    link.SendCommand(kTimeQuery, kClockTimeoutMs);
}

void SetModemTime(ModemLink& link, ClockDialog& dialog)
{
    const ModemLink::OperationScope operation(link);
    link.log().clear();
    link.SendCommand(kTimeQuery, kClockTimeoutMs);
    // Stopped, the dialog does not open and the log keeps what came.
    if (link.StopRequested())
        return;
    // A silent modem, or an answer without a "Time" value, leaves every field empty.
    TimeFields fields = SplitTimeValue(GetSettingValue(link.log().lines(), "Time"));
    // The dialog opens on an empty log: the query's answer has served.
    link.log().clear();
    if (!dialog.edit(fields) || link.StopRequested())
        return;
    link.SendCommand(BuildTimeCommand(fields), kClockTimeoutMs);
}

} // namespace mero
