/*
 * Reads a parameter model through one table, kFields, whose rows each pair a name with a
 * captureless lambda that fetches the value. ModelFields walks the table to list the values, and
 * DifferingFields walks it over two models to find where they disagree. Both get the displayed
 * value from Shown, the one place where passwords are masked, and both follow the table's order. A
 * row added to the table therefore appears in both results without further code.
 */
#include "ModelFields.h"

#include "ModemText.h"

#include <array>

namespace mero::cli {

namespace {

// How a password is shown when it is not empty, as the log view masks it.
constexpr const char* kMask = "********";

// One row of the table. The reader is a plain function pointer, so the lambdas in the table must
// not capture anything.
struct FieldRef
{
    const char* name;
    // May be true only for rows whose reader returns text, because Shown takes the string out of a
    // secret value and std::get would throw on a bool.
    bool secret;
    FieldValue (*read)(const ParameterSet&);
};

// The model's texts are treated as modem bytes, so each goes through the code page conversion here
// and leaves as UTF-8.
FieldValue Text(const std::string& value)
{
    return FromModem(value);
}

// The fields in the pages' order; choices read as their item's text (empty for none).
const std::array<FieldRef, 41> kFields = {{
    {"ALL.DialPrefix", false, [](const ParameterSet& m) { return Text(m.All.DialPrefix); }},
    {"ALL.ModemName", false, [](const ParameterSet& m) { return Text(m.All.ModemName); }},
    {"ALL.ModemNumber", false, [](const ParameterSet& m) { return Text(m.All.ModemNumber); }},
    {"SMS.ServiceCentreNumber", false, [](const ParameterSet& m) { return Text(m.Sms.ServiceCentreNumber); }},
    {"SMS.To", false, [](const ParameterSet& m) { return Text(m.Sms.To.str()); }},
    {"SMS.Type", false, [](const ParameterSet& m) { return Text(m.Sms.Type); }},
    {"Express.Dial", false, [](const ParameterSet& m) { return Text(m.Express.Dial); }},
    {"Express.To", false, [](const ParameterSet& m) { return Text(m.Express.To); }},
    {"Express.From", false, [](const ParameterSet& m) { return Text(m.Express.From); }},
    {"Fax.Dial", false, [](const ParameterSet& m) { return Text(m.Fax.Dial); }},
    {"EMail.Dial", false, [](const ParameterSet& m) { return Text(m.EMail.Dial); }},
    {"EMail.To", false, [](const ParameterSet& m) { return Text(m.EMail.To); }},
    {"EMail.From", false, [](const ParameterSet& m) { return Text(m.EMail.From); }},
    {"EMail.PPPUser", false, [](const ParameterSet& m) { return Text(m.EMail.PPPUser); }},
    {"EMail.PPPPassword", true, [](const ParameterSet& m) { return Text(m.EMail.PPPPassword); }},
    {"EMail.SMTPMailserver", false, [](const ParameterSet& m) { return Text(m.EMail.SMTPMailserver); }},
    {"EMail.PbS", false, [](const ParameterSet& m) { return FieldValue(m.EMail.PbS); }},
    {"POP3.Dial", false, [](const ParameterSet& m) { return Text(m.Pop3.Dial); }},
    {"POP3.PPPUser", false, [](const ParameterSet& m) { return Text(m.Pop3.PPPUser); }},
    {"POP3.PPPPassword", true, [](const ParameterSet& m) { return Text(m.Pop3.PPPPassword); }},
    {"POP3.Username", false, [](const ParameterSet& m) { return Text(m.Pop3.Username); }},
    {"POP3.Password", true, [](const ParameterSet& m) { return Text(m.Pop3.Password); }},
    {"POP3.POP3Mailserver", false, [](const ParameterSet& m) { return Text(m.Pop3.POP3Mailserver); }},
    {"POP3.NoDeleteMsg", false, [](const ParameterSet& m) { return FieldValue(m.Pop3.NoDeleteMsg); }},
    {"TransMode.Enabled", false, [](const ParameterSet& m) { return FieldValue(m.TransMode.Enabled); }},
    {"TransMode.Com", false, [](const ParameterSet& m) { return Text(m.TransMode.Com.text()); }},
    {"TransMode.Baudrate", false, [](const ParameterSet& m) { return Text(m.TransMode.Baudrate.text()); }},
    {"TransMode.DataBits", false, [](const ParameterSet& m) { return Text(m.TransMode.DataBits.text()); }},
    {"TransMode.Parity", false, [](const ParameterSet& m) { return Text(m.TransMode.Parity.text()); }},
    {"TransMode.StopBits", false, [](const ParameterSet& m) { return Text(m.TransMode.StopBits.text()); }},
    {"TransMode.Handshake", false, [](const ParameterSet& m) { return Text(m.TransMode.Handshake.text()); }},
    {"TransMode.Keep", false, [](const ParameterSet& m) { return Text(m.TransMode.Keep); }},
    {"TransMode.Password", true, [](const ParameterSet& m) { return Text(m.TransMode.Password); }},
    {"Misc.Verbose", false, [](const ParameterSet& m) { return FieldValue(m.Misc.Verbose); }},
    {"Misc.Speaker", false, [](const ParameterSet& m) { return Text(m.Misc.Speaker.text()); }},
    {"Misc.MSN", false, [](const ParameterSet& m) { return Text(m.Misc.MSN); }},
    {"Misc.Answer", false, [](const ParameterSet& m) { return FieldValue(m.Misc.Answer); }},
    {"Misc.Redial", false, [](const ParameterSet& m) { return Text(m.Misc.Redial.text()); }},
    {"Misc.RedialDelay", false, [](const ParameterSet& m) { return Text(m.Misc.RedialDelay.text()); }},
    {"Misc.DialPulse", false, [](const ParameterSet& m) { return FieldValue(m.Misc.DialPulse); }},
    {"Misc.WaitForDialTone", false, [](const ParameterSet& m) { return FieldValue(m.Misc.WaitForDialTone); }},
}};

FieldValue Shown(const FieldRef& field, const ParameterSet& model, bool showSecrets)
{
    // A fresh value from the reader, so masking it leaves the model untouched.
    FieldValue value = field.read(model);
    // The secret test comes first and keeps std::get<std::string> away from the flags. An empty
    // password stays empty, which lets the reader tell "none set" from "hidden": "abc" becomes the
    // mask, "" stays "".
    if (field.secret && !showSecrets && !std::get<std::string>(value).empty())
        value = std::string(kMask);
    return value;
}

// Flattens a value for FieldDifference, which holds only strings: true gives "on", false "off",
// and text passes unchanged.
std::string AsText(const FieldValue& value)
{
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag ? "on" : "off";
    return std::get<std::string>(value);
}

} // namespace

std::vector<Field> ModelFields(const ParameterSet& model, bool showSecrets)
{
    std::vector<Field> fields;
    // The size is the number declared for the array, not a count of the rows written. Raise it
    // exactly with each new row: too small does not compile, too large leaves rows with a null
    // name and reader that the loops would use.
    fields.reserve(kFields.size());
    for (const FieldRef& field : kFields)
        fields.push_back({field.name, Shown(field, model, showSecrets)});
    return fields;
}

std::vector<FieldDifference> DifferingFields(const ParameterSet& expected, const ParameterSet& found,
                                             bool showSecrets)
{
    std::vector<FieldDifference> differences;
    for (const FieldRef& field : kFields) {
        // Compares the unmasked values. Passwords "abc" and "xyz" would both show as the mask and
        // seem equal if the comparison came after Shown.
        if (field.read(expected) == field.read(found))
            continue;
        // With masking on, a changed password is thus listed with the same mask on both sides,
        // while one that was added shows "" against the mask.
        differences.push_back({field.name, AsText(Shown(field, expected, showSecrets)),
                               AsText(Shown(field, found, showSecrets))});
    }
    return differences;
}

} // namespace mero::cli
