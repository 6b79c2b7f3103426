/*
 * Gives the values of the parameter model as one flat list of named fields that can be read,
 * compared and set by name. A constant table pairs each name with a function returning a reference
 * into the model, and the type of that function decides how the value is read, shown and assigned.
 * Listing and comparing walk the table from its start, so its order is the order of their results.
 * To set a field, a caller first finds its description by name and hands that same description
 * back with the new value, because its position leads back to the table entry.
 */
#include "ModelFields.h"

#include "ModemText.h"

#include <array>
#include <variant>

namespace mero::cli {

namespace {

// How a password is shown when it is not empty, as the log view masks it.
constexpr const char* kMask = "********";

using TextRef = Text& (*)(ParameterSet&);
using DigitsRef = DigitsText& (*)(ParameterSet&);
using ChoiceRef = Choice& (*)(ParameterSet&);
using FlagRef = bool& (*)(ParameterSet&);
using Slot = std::variant<TextRef, DigitsRef, ChoiceRef, FlagRef>;

// One row of the table. The alternative held in slot stands for the field's type, so a new field
// needs only a row here with the matching reference type around its lambda.
struct FieldRef
{
    // The page, a dot and the field; the "Misc." prefix is also evaluated, see Infos.
    const char* name;
    // A password: Shown masks it, while Read and the comparison use the real value.
    bool secret;
    Slot slot;
};

// The fields in the pages' order; choices read as their item's text (empty for none).
// clang-format off
const std::array<FieldRef, 41> kFields = {{
    {"ALL.DialPrefix", false, TextRef([](ParameterSet& m) -> Text& { return m.All.DialPrefix; })},
    {"ALL.ModemName", false, TextRef([](ParameterSet& m) -> Text& { return m.All.ModemName; })},
    {"ALL.ModemNumber", false, TextRef([](ParameterSet& m) -> Text& { return m.All.ModemNumber; })},
    {"SMS.ServiceCentreNumber", false, TextRef([](ParameterSet& m) -> Text& { return m.Sms.ServiceCentreNumber; })},
    {"SMS.To", false, DigitsRef([](ParameterSet& m) -> DigitsText& { return m.Sms.To; })},
    {"SMS.Type", false, TextRef([](ParameterSet& m) -> Text& { return m.Sms.Type; })},
    {"Express.Dial", false, TextRef([](ParameterSet& m) -> Text& { return m.Express.Dial; })},
    {"Express.To", false, TextRef([](ParameterSet& m) -> Text& { return m.Express.To; })},
    {"Express.From", false, TextRef([](ParameterSet& m) -> Text& { return m.Express.From; })},
    {"Fax.Dial", false, TextRef([](ParameterSet& m) -> Text& { return m.Fax.Dial; })},
    {"EMail.Dial", false, TextRef([](ParameterSet& m) -> Text& { return m.EMail.Dial; })},
    {"EMail.To", false, TextRef([](ParameterSet& m) -> Text& { return m.EMail.To; })},
    {"EMail.From", false, TextRef([](ParameterSet& m) -> Text& { return m.EMail.From; })},
    {"EMail.PPPUser", false, TextRef([](ParameterSet& m) -> Text& { return m.EMail.PPPUser; })},
    {"EMail.PPPPassword", true, TextRef([](ParameterSet& m) -> Text& { return m.EMail.PPPPassword; })},
    {"EMail.SMTPMailserver", false, TextRef([](ParameterSet& m) -> Text& { return m.EMail.SMTPMailserver; })},
    {"EMail.PbS", false, FlagRef([](ParameterSet& m) -> bool& { return m.EMail.PbS; })},
    {"POP3.Dial", false, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.Dial; })},
    {"POP3.PPPUser", false, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.PPPUser; })},
    {"POP3.PPPPassword", true, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.PPPPassword; })},
    {"POP3.Username", false, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.Username; })},
    {"POP3.Password", true, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.Password; })},
    {"POP3.POP3Mailserver", false, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.POP3Mailserver; })},
    {"POP3.NoDeleteMsg", false, FlagRef([](ParameterSet& m) -> bool& { return m.Pop3.NoDeleteMsg; })},
    {"TransMode.Enabled", false, FlagRef([](ParameterSet& m) -> bool& { return m.TransMode.Enabled; })},
    {"TransMode.Com", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.Com; })},
    {"TransMode.Baudrate", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.Baudrate; })},
    {"TransMode.DataBits", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.DataBits; })},
    {"TransMode.Parity", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.Parity; })},
    {"TransMode.StopBits", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.StopBits; })},
    {"TransMode.Handshake", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.Handshake; })},
    {"TransMode.Keep", false, TextRef([](ParameterSet& m) -> Text& { return m.TransMode.Keep; })},
    {"TransMode.Password", true, TextRef([](ParameterSet& m) -> Text& { return m.TransMode.Password; })},
    {"Misc.Verbose", false, FlagRef([](ParameterSet& m) -> bool& { return m.Misc.Verbose; })},
    {"Misc.Speaker", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.Misc.Speaker; })},
    {"Misc.MSN", false, TextRef([](ParameterSet& m) -> Text& { return m.Misc.MSN; })},
    {"Misc.Answer", false, FlagRef([](ParameterSet& m) -> bool& { return m.Misc.Answer; })},
    {"Misc.Redial", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.Misc.Redial; })},
    {"Misc.RedialDelay", false, ChoiceRef([](ParameterSet& m) -> Choice& { return m.Misc.RedialDelay; })},
    {"Misc.DialPulse", false, FlagRef([](ParameterSet& m) -> bool& { return m.Misc.DialPulse; })},
    {"Misc.WaitForDialTone", false, FlagRef([](ParameterSet& m) -> bool& { return m.Misc.WaitForDialTone; })},
}};
// clang-format on

// The field's value as the modem holds it: texts in code page 1252, not masked.
FieldValue Read(const FieldRef& field, const ParameterSet& model)
{
    // The slots only hand out references; reading changes nothing.
    ParameterSet& m = const_cast<ParameterSet&>(model);
    if (const TextRef* text = std::get_if<TextRef>(&field.slot))
        return (*text)(m);
    if (const DigitsRef* digits = std::get_if<DigitsRef>(&field.slot))
        return (*digits)(m).str();
    if (const ChoiceRef* choice = std::get_if<ChoiceRef>(&field.slot))
        return (*choice)(m).text();
    // Only the flag alternative is left here, so the pointer is not null; a fifth slot type would
    // need its own branch above.
    return (*std::get_if<FlagRef>(&field.slot))(m);
}

// Turns the raw value from Read into what a user may see. Texts come out as UTF-8, flags pass
// through unchanged.
FieldValue Shown(const FieldRef& field, const ParameterSet& model, bool showSecrets)
{
    FieldValue value = Read(field, model);
    if (std::string* text = std::get_if<std::string>(&value)) {
        // An empty password stays empty, so the output still tells whether one is set. The mask
        // has a fixed length and does not give away how long the password is.
        if (field.secret && !showSecrets && !text->empty())
            return std::string(kMask);
        return FromModem(*text);
    }
    return value;
}

// Derives the kind from the slot's type, so the table cannot state a kind that contradicts how the
// field is stored.
FieldKind KindOf(const FieldRef& field)
{
    if (std::holds_alternative<FlagRef>(field.slot))
        return FieldKind::Flag;
    if (std::holds_alternative<ChoiceRef>(field.slot))
        return FieldKind::Choice;
    if (std::holds_alternative<DigitsRef>(field.slot))
        return FieldKind::Digits;
    return FieldKind::Text;
}

// The public descriptions, built from the table on the first call and kept until the program ends.
// FindField hands out pointers into this list and RefOf relies on its order, so it must stay
// unchanged and parallel to kFields.
const std::vector<FieldInfo>& Infos()
{
    static const std::vector<FieldInfo> infos = [] {
        std::vector<FieldInfo> list;
        // The first five characters decide the setting flag: "Misc.Speaker" gives "Misc." and is a
        // setting, "SMS.To" gives "SMS.T" and is not.
        for (const FieldRef& field : kFields)
            list.push_back({field.name, KindOf(field), std::string_view(field.name).substr(0, 5) == "Misc."});
        return list;
    }();
    return infos;
}

// Finds the table row by the position of info within the list of Infos. The reference must
// therefore be to an element of that list, as FindField returns it; a copy of a FieldInfo has
// another address and would give a meaningless index.
const FieldRef& RefOf(const FieldInfo& info)
{
    return kFields[static_cast<std::size_t>(&info - Infos().data())];
}

} // namespace

std::vector<Field> ModelFields(const ParameterSet& model, bool showSecrets)
{
    std::vector<Field> fields;
    fields.reserve(kFields.size());
    for (const FieldRef& field : kFields)
        fields.push_back({field.name, Shown(field, model, showSecrets)});
    return fields;
}

std::vector<FieldDifference> DifferingFields(const ParameterSet& expected, const ParameterSet& found,
                                             bool showSecrets, const std::set<std::string>* only)
{
    std::vector<FieldDifference> differences;
    for (const FieldRef& field : kFields) {
        // Names in only that match no field have no effect here; they are not reported.
        if (only && !only->count(field.name))
            continue;
        // The raw values are compared, not the shown ones. Two different passwords are thus listed
        // as a difference even when both sides read "********".
        if (Read(field, expected) == Read(field, found))
            continue;
        differences.push_back(
            {field.name, Shown(field, expected, showSecrets), Shown(field, found, showSecrets)});
    }
    return differences;
}

// The match is exact, including upper and lower case. The pointer stays valid for the rest of the
// program and is what AssignField expects.
const FieldInfo* FindField(const std::string& name)
{
    for (const FieldInfo& info : Infos()) {
        if (info.name == name)
            return &info;
    }
    return nullptr;
}

std::string FieldNameList()
{
    std::string list;
    for (const FieldRef& field : kFields)
        list += (list.empty() ? "" : ", ") + std::string(field.name);
    return list;
}

// Checks value against the field's type before storing it, so a refusal leaves the model as it
// was. The returned text is the reason, and an empty one means success.
std::string AssignField(ParameterSet& model, const FieldInfo& info, const FieldValue& value)
{
    const FieldRef& field = RefOf(info);
    if (const FlagRef* flag = std::get_if<FlagRef>(&field.slot)) {
        // A flag takes only a bool; the text "true" is refused here, so callers must convert it
        // first.
        const bool* on = std::get_if<bool>(&value);
        if (!on)
            return info.name + " takes true or false";
        (*flag)(model) = *on;
        return {};
    }
    const std::string* text = std::get_if<std::string>(&value);
    if (!text)
        return info.name + " takes a text";
    if (const TextRef* ref = std::get_if<TextRef>(&field.slot)) {
        (*ref)(model) = *text;
    } else if (const DigitsRef* digits = std::get_if<DigitsRef>(&field.slot)) {
        // An empty text has no character to object to and passes, which allows a digits field to
        // be cleared.
        if (text->find_first_not_of("0123456789") != std::string::npos)
            return info.name + " takes only the digits 0 to 9, not \"" + FromModem(*text) + "\"";
        (*digits)(model) = *text;
    } else {
        Choice& choice = (*std::get_if<ChoiceRef>(&field.slot))(model);
        // The item is tried on a copy, and the model's choice is replaced only after the check
        // below.
        Choice probe = choice;
        SetComboBoxItem(probe, *text);
        // A copy left with no item means that the text was not accepted. For an empty text that is
        // allowed, as it asks for no item.
        if (!text->empty() && probe.isNone()) {
            std::string items;
            for (const std::string_view item : choice.items())
                items +=
                    (items.empty() ? "" : ", ") + (item == " " ? std::string("\" \"") : std::string(item));
            return info.name + " \"" + FromModem(*text) + "\" is not one of " + items;
        }
        choice = probe;
    }
    return {};
}

} // namespace mero::cli
