/*
 * Turns the parameter model into the text of AT+T command lines. Each group builder lists its key
 * and value pairs for SendCommand, and each single-setting builder passes one value to
 * SettingCommand. Most builders only read the model, but those for Speaker, MSN, Redial and
 * RedialDelay may write a default into it first. Nothing is sent from here, and no builder depends
 * on another having run.
 */
#include "CommandBuilders.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace mero {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// AT+T SEND="{Group}{sep}{Key}:{Value}{sep}...": the group word right after the
// opening quote, the last value right before the closing one. Values go in as
// they stand, so a ";" or double quote inside one is passed on with it.
std::string SendCommand(std::string_view group, std::string_view separator, std::initializer_list<Pair> pairs)
{
    std::string line = "AT+T SEND=\"";
    line += group;
    // The separator goes before each pair, which also parts the group word from the first key. A
    // Fax group with Dial 123 gives AT+T SEND="Fax; Dial:123", and an empty Dial still sends its
    // key, as "Dial:".
    for (const auto& [key, value] : pairs) {
        line += separator;
        line += key;
        line += ':';
        line += value;
    }
    line += '"';
    return line;
}

// AT+T {Name}="{Value}"
std::string SettingCommand(std::string_view name, std::string_view value)
{
    std::string line = "AT+T ";
    line += name;
    line += "=\"";
    line += value;
    line += '"';
    return line;
}

std::string_view OnOff(bool on)
{
    return on ? "On" : "Off";
}

} // namespace

std::string BuildAllCommand(const ParameterSet& model)
{
    const AllGroup& g = model.All;
    return SendCommand(
        "ALL", "; ",
        {{"DialPrefix", g.DialPrefix}, {"ModemName", g.ModemName}, {"ModemNumber", g.ModemNumber}});
}

std::string BuildSmsCommand(const ParameterSet& model)
{
    // To holds digits only, so a number assigned as "+49 170" goes out as "49170".
    const SmsGroup& g = model.Sms;
    // The modem chooses the type itself for "auto" (exactly so), and then the
    // pair is left out.
    if (g.Type.empty() || g.Type == "auto")
        return SendCommand("SMS", "; ", {{"ServiceCentreNumber", g.ServiceCentreNumber}, {"To", g.To.str()}});
    // Any other type is sent as it is written, including "Auto" with a capital A.
    return SendCommand(
        "SMS", "; ", {{"ServiceCentreNumber", g.ServiceCentreNumber}, {"To", g.To.str()}, {"Type", g.Type}});
}

std::string BuildExpressCommand(const ParameterSet& model)
{
    const ExpressGroup& g = model.Express;
    return SendCommand("Express", "; ", {{"Dial", g.Dial}, {"To", g.To}, {"From", g.From}});
}

std::string BuildFaxCommand(const ParameterSet& model)
{
    return SendCommand("Fax", "; ", {{"Dial", model.Fax.Dial}});
}

std::string BuildEMailCommand(const ParameterSet& model)
{
    const EMailGroup& g = model.EMail;
    // Flags is written in both states, so the line always tells whether PbS is on.
    return SendCommand("EMail", "; ",
                       {{"Dial", g.Dial},
                        {"To", g.To},
                        {"From", g.From},
                        {"PPPUser", g.PPPUser},
                        {"PPPPassword", g.PPPPassword},
                        {"SMTPMailserver", g.SMTPMailserver},
                        {"Flags", g.PbS ? "PbS" : "none"}});
}

std::string BuildPop3Command(const ParameterSet& model)
{
    const Pop3Group& g = model.Pop3;
    return SendCommand("POP3", "; ",
                       {{"Dial", g.Dial},
                        {"PPPUser", g.PPPUser},
                        {"PPPPassword", g.PPPPassword},
                        {"Username", g.Username},
                        {"Password", g.Password},
                        {"POP3Mailserver", g.POP3Mailserver},
                        {"Flags", g.NoDeleteMsg ? "d" : "."}});
}

std::string TransModeFormat(const TransModeGroup& group)
{
    // DataBits 8, even parity and StopBits "1,5" give "8E1,5". A number field with no choice adds
    // nothing, so a group without any choice gives just "N".
    std::string format = group.DataBits.text();
    // The cases are positions in items::TransModeParity, so reordering that list would change the
    // letters sent. Position 0 and no choice (-1) both end in the default branch.
    switch (group.Parity.position()) {
    case 1:
        format += 'E';
        break;
    case 2:
        format += 'O';
        break;
    default:
        format += 'N';
        break;
    }
    format += group.StopBits.text();
    return format;
}

std::string BuildTransModeCommand(const ParameterSet& model)
{
    // Pairs hold views, and text() and TransModeFormat return temporary strings. These live until
    // the end of the return statement, by which time SendCommand has copied them; keeping the
    // pairs in a variable first would leave the views dangling. Empty fields are sent empty here,
    // since filling them is the job of ApplyTransModeDefaults.
    const TransModeGroup& g = model.TransMode;
    // The only group whose pairs are separated by ";" without a blank.
    return SendCommand("TransMode", ";",
                       {{"Enabled", OnOff(g.Enabled)},
                        {"Com", g.Com.text()},
                        {"Baudrate", g.Baudrate.text()},
                        {"Format", TransModeFormat(g)},
                        {"Handshake", g.Handshake.text()},
                        {"Keep", g.Keep},
                        {"Password", g.Password}});
}

std::string BuildSpeakerCommand(ParameterSet& model)
{
    Choice& speaker = model.Misc.Speaker;
    // The default is stored before the text is read, because a choice of none would give an empty
    // value between the quotes.
    if (speaker.isNone())
        speaker.selectPosition(0); // "Off"
    return SettingCommand("Speaker", speaker.text());
}

std::string BuildMsnCommand(ParameterSet& model)
{
    Text& msn = model.Misc.MSN;
    // An MSN is free text, so emptiness is the only test; a caller comparing the model before and
    // after can see the "*" appear.
    if (msn.empty())
        msn = "*";
    return SettingCommand("MSN", msn);
}

std::string BuildAnswerCommand(const ParameterSet& model)
{
    return SettingCommand("Answer", OnOff(model.Misc.Answer));
}

std::string BuildRedialCommand(ParameterSet& model)
{
    Choice& redial = model.Misc.Redial;
    // The blank item at the end of the list is a real choice, not none, so it is kept and sent as
    // Redial=" ".
    if (redial.isNone())
        redial.selectPosition(0); // "0"
    return SettingCommand("Redial", redial.text());
}

std::string BuildRedialDelayCommand(ParameterSet& model)
{
    Choice& delay = model.Misc.RedialDelay;
    // Chosen by text because "60" is not the first item; its position would shift if a shorter
    // delay were added.
    if (delay.isNone())
        SetComboBoxItem(delay, "60");
    return SettingCommand("RedialDelay", delay.text());
}

std::string BuildDialRulesCommand(const ParameterSet& model)
{
    // Both parts are written every time, so a model with both flags off gives
    // "Tone,NoWaitForDialTone".
    std::string rules = model.Misc.DialPulse ? "Pulse" : "Tone";
    rules += model.Misc.WaitForDialTone ? ",WaitForDialTone" : ",NoWaitForDialTone";
    return SettingCommand("DialRules", rules);
}

std::string BuildVerboseCommand(const ParameterSet& model)
{
    // The command word and its values are written in capitals; the modem's
    // answer reads +T Verbose: "On".
    return SettingCommand("VERBOSE", model.Misc.Verbose ? "ON" : "OFF");
}

} // namespace mero
