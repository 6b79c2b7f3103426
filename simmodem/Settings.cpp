// The single settings: the values each setter takes, the "AT+T {WORD}?"
// queries that report them and the setters that change them. Its command answers
// are made with m_mutex held.

#include "SimModemPrivate.h"

#include <initializer_list>

namespace mero::sim {

namespace {

using Accept = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> anyValue(std::string_view value)
{
    return std::string(value);
}

std::optional<std::string> oneOf(std::string_view value, std::initializer_list<std::string_view> items)
{
    if (std::find(items.begin(), items.end(), value) == items.end()) {
        return std::nullopt;
    }
    return std::string(value);
}

// The modem takes "ON" and "OFF" for verbose reports and reports them as "On"
// and "Off".
std::optional<std::string> verboseValue(std::string_view value)
{
    if (value == "ON") {
        return std::string("On");
    }
    if (value == "OFF") {
        return std::string("Off");
    }
    return std::nullopt;
}

std::optional<std::string> speakerValue(std::string_view value)
{
    return oneOf(value, {"Off", "Min", "Middle", "Max"});
}

std::optional<std::string> onOffValue(std::string_view value)
{
    return oneOf(value, {"On", "Off"});
}

// Redial attempts 0 to 9, or a single blank for "no redial setting".
std::optional<std::string> redialValue(std::string_view value)
{
    return oneOf(value, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " "});
}

std::optional<std::string> redialDelayValue(std::string_view value)
{
    return oneOf(value, {"30", "45", "60", "90", "120", "150", "180", "210", "240", "270", "300"});
}

// Dialling rule and dial-tone rule, for example "Pulse,NoWaitForDialTone".
std::optional<std::string> dialRulesValue(std::string_view value)
{
    for (std::string_view dialling : {"Tone", "Pulse"}) {
        for (std::string_view waiting : {",WaitForDialTone", ",NoWaitForDialTone"}) {
            if (value.size() == dialling.size() + waiting.size() && value.starts_with(dialling) &&
                value.ends_with(waiting)) {
                return std::string(value);
            }
        }
    }
    return std::nullopt;
}

// One single setting: the word of its query ("AT+T {query}?"), the word of its
// setter ("AT+T {setter}="..."") and the name under which answers report it.
struct SettingWord
{
    std::string_view query;
    std::string_view setter;
    std::string_view name;
    Accept accept;
};

constexpr std::array<SettingWord, 8> kSettingWords = {{
    {"VERBOSE", "VERBOSE", "Verbose", verboseValue},
    {"SPEAKER", "Speaker", "Speaker", speakerValue},
    {"MSN", "MSN", "MSN", anyValue},
    {"ANSWER", "Answer", "Answer", onOffValue},
    {"REDIAL", "Redial", "Redial", redialValue},
    {"REDIALDELAY", "RedialDelay", "RedialDelay", redialDelayValue},
    {"DIALRULES", "DialRules", "DialRules", dialRulesValue},
    {"TIME", "TIME", "Time", clockValue},
}};

const SettingWord* findSetting(std::string_view word, std::string_view SettingWord::*field)
{
    for (const SettingWord& setting : kSettingWords) {
        if (setting.*field == word) {
            return &setting;
        }
    }
    return nullptr;
}

} // namespace

// "AT+T {WORD}?": a line "+T {Name}: "{value}"".
SimModem::Reply SimModem::querySetting(std::string_view word) const
{
    const SettingWord* setting = findSetting(word, &SettingWord::query);
    if (!setting) {
        return Reply::error();
    }
    const auto it = m_settings.find(std::string(setting->name));
    const std::string value = setting->name == "Time"  ? clockReading()
                              : it == m_settings.end() ? std::string()
                                                       : it->second;
    return Reply{{"+T " + std::string(setting->name) + ": \"" + value + "\"", "OK"}, false};
}

// "AT+T {Word}="{value}"": stored when the value is one the setting takes.
SimModem::Reply SimModem::changeSetting(std::string_view word, std::string_view quoted)
{
    const SettingWord* setting = findSetting(word, &SettingWord::setter);
    const auto value = unquote(quoted);
    if (!setting || !value) {
        return Reply::error();
    }
    const auto stored = setting->accept(*value);
    if (!stored) {
        return Reply::error();
    }
    m_settings[std::string(setting->name)] = *stored;
    if (setting->name == "Time") {
        m_clockSetAt = std::chrono::steady_clock::now();
    }
    return Reply::ok();
}

// ---------------------------------------------------------------------------
// Settings as the tests set and read them

void SimModem::setSetting(const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    m_settings[name] = value;
    if (name == "Time") {
        m_clockSetAt = std::chrono::steady_clock::now();
    }
}

std::string SimModem::setting(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_settings.find(name);
    return it == m_settings.end() ? std::string() : it->second;
}

} // namespace mero::sim
