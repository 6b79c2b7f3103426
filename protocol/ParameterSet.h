#pragma once

// The modem's parameters as the console knows them: seven SEND groups and the
// single settings of the Misc page. Plain data, no widgets; every text is a
// string of 8-bit characters kept byte for byte.

#include <span>
#include <string>
#include <string_view>

namespace mero {

using Text = std::string;

// A fixed item list of a choice field. The lists live for the whole program.
using ItemList = std::span<const std::string_view>;

// One item of a fixed list, or none.
class Choice
{
public:
    explicit Choice(ItemList items) : m_items(items) {}

    ItemList items() const { return m_items; }
    // Position of the chosen item, -1 for none.
    int position() const { return m_position; }
    bool isNone() const { return m_position < 0; }
    // Selects the item at pos; a position outside the list selects none.
    void selectPosition(int pos);
    void clear() { m_position = -1; }
    // The chosen item's own text, empty for none.
    std::string text() const;

    bool operator==(const Choice& other) const { return text() == other.text(); }

private:
    ItemList m_items;
    int m_position = -1;
};

// Selects the first item, in list order, that equals value when letter case is
// ignored (ASCII letters only); no match and an empty value give none.
void SetComboBoxItem(Choice& choice, std::string_view value);

// Keeps the characters "0" to "9" of text, in their order.
std::string DigitsOnly(std::string_view text);

// A text that can only ever hold digits, whoever assigns it.
class DigitsText
{
public:
    DigitsText() = default;
    DigitsText& operator=(std::string_view text)
    {
        m_text = DigitsOnly(text);
        return *this;
    }
    const std::string& str() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    bool operator==(const DigitsText&) const = default;

private:
    std::string m_text;
};

namespace items {
extern const ItemList SmsType;           // "auto", "PSTN" (offered, other text allowed)
extern const ItemList TransModeCom;      // "MB", "C1" .. "C15"
extern const ItemList TransModeBaud;     // "300" .. "115200"
extern const ItemList TransModeDataBits; // "7", "8"
extern const ItemList TransModeParity;   // "none", "even", "odd"
extern const ItemList TransModeStopBits; // "1", "1,5", "2"
extern const ItemList TransModeHandshake;
extern const ItemList Speaker;     // "Off", "Min", "Middle", "Max"
extern const ItemList Redial;      // "0" .. "9", " "
extern const ItemList RedialDelay; // "30" .. "300"
} // namespace items

struct AllGroup
{
    Text DialPrefix;
    Text ModemName;
    Text ModemNumber;
    bool operator==(const AllGroup&) const = default;
};

struct SmsGroup
{
    Text ServiceCentreNumber;
    DigitsText To;
    Text Type = "auto";
    bool operator==(const SmsGroup&) const = default;
};

struct ExpressGroup
{
    Text Dial;
    Text To;
    Text From;
    bool operator==(const ExpressGroup&) const = default;
};

struct FaxGroup
{
    Text Dial;
    bool operator==(const FaxGroup&) const = default;
};

struct EMailGroup
{
    Text Dial;
    Text To;
    Text From;
    Text PPPUser;
    Text PPPPassword;
    Text SMTPMailserver;
    bool PbS = false; // key "Flags": "PbS" / "none"
    bool operator==(const EMailGroup&) const = default;
};

struct Pop3Group
{
    Text Dial;
    Text PPPUser;
    Text PPPPassword;
    Text Username;
    Text Password;
    Text POP3Mailserver;
    bool NoDeleteMsg = false; // key "Flags": "d" / "."
    bool operator==(const Pop3Group&) const = default;
};

struct TransModeGroup
{
    bool Enabled = false;
    Choice Com{items::TransModeCom};
    Choice Baudrate{items::TransModeBaud};
    Choice DataBits{items::TransModeDataBits}; // first part of "Format"
    Choice Parity{items::TransModeParity};     // second part of "Format"
    Choice StopBits{items::TransModeStopBits}; // third part of "Format"
    Choice Handshake{items::TransModeHandshake};
    Text Keep;
    Text Password;
    bool operator==(const TransModeGroup&) const = default;
};

struct MiscSettings
{
    bool Verbose = false;
    Choice Speaker{items::Speaker};
    Text MSN = "*";
    bool Answer = true;
    Choice Redial{items::Redial};
    Choice RedialDelay{items::RedialDelay};
    bool DialPulse = false;       // first part of "DialRules"
    bool WaitForDialTone = false; // second part of "DialRules"
    bool operator==(const MiscSettings&) const = default;
};

struct ParameterSet
{
    AllGroup All;
    SmsGroup Sms;
    ExpressGroup Express;
    FaxGroup Fax;
    EMailGroup EMail;
    Pop3Group Pop3;
    TransModeGroup TransMode;
    MiscSettings Misc;
    bool operator==(const ParameterSet&) const = default;
};

// The defaults the TransMode page fills into empty fields each time it is shown
// or entered, in this order: Com "MB", Baudrate "9600", DataBits "8", Parity
// position 0, StopBits "1", Handshake "RTSCTS", Keep "0". Enabled and Password
// get none. Fields that hold a value are left alone.
void ApplyTransModeDefaults(TransModeGroup& group);

// "POP3 before SMTP" may be chosen only when the POP3 user name, password and
// mail server are all filled in.
bool PbSAvailable(const Pop3Group& pop3);

} // namespace mero
