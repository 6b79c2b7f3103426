/*
 * Holds the fixed item lists of the choice fields and the rules for choosing from them, cleaning
 * digits and filling defaults. A Choice stores only a position in its list, and SetComboBoxItem
 * turns a text into that position by searching the list. The order of a list therefore matters
 * wherever code selects or tests by position, as the parity and speaker code does.
 */
#include "ParameterSet.h"

#include "AsciiCase.h"

#include <cstddef>

namespace mero {

namespace {

// The fixed lists of the choice fields, in the order the modem's page offers them.
constexpr std::string_view kSmsType[] = {"auto", "PSTN"};
constexpr std::string_view kTransModeCom[] = {"MB", "C1", "C2",  "C3",  "C4",  "C5",  "C6",  "C7",
                                              "C8", "C9", "C10", "C11", "C12", "C13", "C14", "C15"};
constexpr std::string_view kTransModeBaud[] = {"300",  "600",   "1200",  "2400",  "4800",
                                               "9600", "19200", "38400", "57600", "115200"};
constexpr std::string_view kTransModeDataBits[] = {"7", "8"};
// TransModeFormat turns positions 1 and 2 into "E" and "O", so a new item belongs at the end, with
// its own case there.
constexpr std::string_view kTransModeParity[] = {"none", "even", "odd"};
// "1,5" is written with a comma, as the modem writes it.
constexpr std::string_view kTransModeStopBits[] = {"1", "1,5", "2"};
constexpr std::string_view kTransModeHandshake[] = {"NONE", "RTSCTS", "XONXOFF", "DTRDSR", "HALF",
                                                    "FULL", "HALFX",  "FULLX",   "SUCOM"};
constexpr std::string_view kSpeaker[] = {"Off", "Min", "Middle", "Max"};
// The last redial item is a single blank.
constexpr std::string_view kRedial[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " "};
constexpr std::string_view kRedialDelay[] = {"30",  "45",  "60",  "90",  "120", "150",
                                             "180", "210", "240", "270", "300"};

} // namespace

namespace items {
// constinit has these spans set up at compile time, so a Choice built during the start-up of
// another source file already finds its list filled.
constinit const ItemList SmsType{kSmsType};
constinit const ItemList TransModeCom{kTransModeCom};
constinit const ItemList TransModeBaud{kTransModeBaud};
constinit const ItemList TransModeDataBits{kTransModeDataBits};
constinit const ItemList TransModeParity{kTransModeParity};
constinit const ItemList TransModeStopBits{kTransModeStopBits};
constinit const ItemList TransModeHandshake{kTransModeHandshake};
constinit const ItemList Speaker{kSpeaker};
constinit const ItemList Redial{kRedial};
constinit const ItemList RedialDelay{kRedialDelay};
} // namespace items

void Choice::selectPosition(int pos)
{
    // A position outside the list drops the earlier choice. The stored value is thus -1 or a valid
    // index, which lets text() read the list without a range check.
    m_position = (pos >= 0 && static_cast<std::size_t>(pos) < m_items.size()) ? pos : -1;
}

std::string Choice::text() const
{
    return isNone() ? std::string() : std::string(m_items[static_cast<std::size_t>(m_position)]);
}

void SetComboBoxItem(Choice& choice, std::string_view value)
{
    // Clearing first means that an unknown value leaves none, not the previous item: for Speaker,
    // "max" selects "Max" and "loud" selects nothing.
    choice.clear();
    if (value.empty())
        return;
    const ItemList list = choice.items();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (EqualsIgnoringAsciiCase(list[i], value)) {
            choice.selectPosition(static_cast<int>(i));
            return;
        }
    }
}

std::string DigitsOnly(std::string_view text)
{
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
        // "+49 (170) 12" becomes "4917012"; a text without digits becomes empty.
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    }
    return digits;
}

void ApplyTransModeDefaults(TransModeGroup& group)
{
    // Each step looks at its own field only, so a second call changes nothing.
    if (group.Com.isNone())
        SetComboBoxItem(group.Com, "MB");
    if (group.Baudrate.isNone())
        SetComboBoxItem(group.Baudrate, "9600");
    if (group.DataBits.isNone())
        SetComboBoxItem(group.DataBits, "8");
    // Position 0 is "none", a real item that differs from having no choice, though both are sent
    // as "N".
    if (group.Parity.isNone())
        group.Parity.selectPosition(0);
    if (group.StopBits.isNone())
        SetComboBoxItem(group.StopBits, "1");
    if (group.Handshake.isNone())
        SetComboBoxItem(group.Handshake, "RTSCTS");
    if (group.Keep.empty())
        group.Keep = "0";
}

bool PbSAvailable(const Pop3Group& pop3)
{
    // Only emptiness is tested, so a single blank counts as filled in.
    return !pop3.Username.empty() && !pop3.Password.empty() && !pop3.POP3Mailserver.empty();
}

} // namespace mero
