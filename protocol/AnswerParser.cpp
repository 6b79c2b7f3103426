#include "AnswerParser.h"

#include <array>
#include <cstddef>

namespace mero {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Finds "Key:" in a pair such as "; PPPPassword:secret;" and returns where its
// value starts, or npos. An occurrence right after an ASCII letter belongs to a
// longer key ("Password:" inside "PPPPassword:"), so the search goes on one
// character after its start; one at the start of the line or after a blank,
// ";", double quote or digit is taken.
std::size_t FindTakenKey(std::string_view line, std::string_view keyColon, std::size_t from = 0)
{
    for (;;) {
        const std::size_t at = line.find(keyColon, from);
        if (at == npos)
            return npos;
        if (at == 0 || !IsAsciiLetter(line[at - 1]))
            return at + keyColon.size();
        from = at + 1;
    }
}

// A group value runs up to the next ";" ("Dial:0; To:..."); the last pair of a
// SEND line has none and ends at the closing double quote ("Flags:d""). A value
// with neither after it was cut off and counts as empty.
std::string_view GroupValueAt(std::string_view line, std::size_t start)
{
    std::size_t end = line.find(';', start);
    if (end == npos)
        end = line.find('"', start);
    if (end == npos)
        return {};
    return line.substr(start, end - start);
}

// The values of several keys of one group. A group answer is any line holding
// the group word, e.g.
//   +T SEND: "POP3; Dial:0; PPPUser:u; PPPPassword:p; ...; Flags:d"
//   AT+T SEND="TransMode;Enabled:On;Com:C2;...;Password:x"
// and for each key the last such line in which the key is taken decides, also
// with an empty value. Walking the log backwards and stopping at that line gives
// the same result as reading every line, and usually touches only the end of a
// long log.
template <std::size_t N>
std::array<std::string, N> GroupValues(LineSpan lines, std::string_view group,
                                       const std::array<std::string_view, N>& keys)
{
    std::array<std::string, N> keyColons;
    for (std::size_t k = 0; k < N; ++k) {
        keyColons[k] = keys[k];
        keyColons[k] += ':';
    }
    std::array<std::string, N> values;
    std::array<bool, N> taken{};
    std::size_t open = N;
    for (std::size_t i = lines.size(); i > 0 && open > 0; --i) {
        const std::string_view line = lines[i - 1];
        if (line.find(group) == npos)
            continue;
        for (std::size_t k = 0; k < N; ++k) {
            if (taken[k])
                continue;
            const std::size_t start = FindTakenKey(line, keyColons[k]);
            if (start == npos)
                continue;
            values[k] = GroupValueAt(line, start);
            taken[k] = true;
            --open;
        }
    }
    return values;
}

// The values of several single settings. The modem answers a query such as
// "AT+T SPEAKER?" with a line like
//   +T Speaker: "Max"
// and a parameter-set file holds the setter with ":" for "=":
//   AT+T Speaker:"Max"
// The first line with "+T Name:" and two double quotes after it decides; one
// without the quotes is passed over. One forward pass serves all names.
template <std::size_t N>
std::array<std::string, N> SettingValues(LineSpan lines, const std::array<std::string_view, N>& names)
{
    std::array<std::string, N> patterns;
    for (std::size_t k = 0; k < N; ++k) {
        patterns[k] = "+T ";
        patterns[k] += names[k];
        patterns[k] += ':';
    }
    std::array<std::string, N> values;
    std::array<bool, N> found{};
    std::size_t open = N;
    for (std::size_t i = 0; i < lines.size() && open > 0; ++i) {
        const std::string_view line = lines[i];
        // Every pattern begins with "+T ": a line without it answers no setting.
        const std::size_t first = line.find("+T ");
        if (first == npos)
            continue;
        for (std::size_t k = 0; k < N; ++k) {
            if (found[k])
                continue;
            const std::size_t at = line.find(patterns[k], first);
            if (at == npos)
                continue;
            const std::size_t open1 = line.find('"', at);
            if (open1 == npos)
                continue;
            const std::size_t close = line.find('"', open1 + 1);
            if (close == npos)
                continue;
            values[k] = line.substr(open1 + 1, close - open1 - 1);
            found[k] = true;
            --open;
        }
    }
    return values;
}

// "Key:value" pairs that carry a secret.
constexpr std::string_view kPppPasswordKey = "PPPPassword:";
constexpr std::string_view kPasswordKey = "Password:";

} // namespace

std::string GetGroupValue(LineSpan lines, std::string_view group, std::string_view key)
{
    return GroupValues<1>(lines, group, {key})[0];
}

std::string GetSettingValue(LineSpan lines, std::string_view name)
{
    return SettingValues<1>(lines, {name})[0];
}

// A Format value such as "8N1", "7E2" or "8N1,5": data bits, parity letter,
// stop bits. Anything shorter than three characters stands for "8N1".
void ParseTransModeParameters(std::string_view format, TransModeGroup& group)
{
    const std::string_view value = format.size() < 3 ? std::string_view("8N1") : format;
    SetComboBoxItem(group.DataBits, value.substr(0, 1));
    const char parity = value[1];
    if (parity == 'E' || parity == 'e')
        group.Parity.selectPosition(1);
    else if (parity == 'O' || parity == 'o')
        group.Parity.selectPosition(2);
    else
        group.Parity.selectPosition(0);
    SetComboBoxItem(group.StopBits, value.substr(2, 9));
}

void ParseModemParameters(LineSpan lines, ParameterSet& model)
{
    // Single settings, answered as +T Name: "value" (or AT+T Name:"value" in a file).
    enum
    {
        Verbose,
        Speaker,
        Msn,
        Redial,
        RedialDelay,
        Answer,
        DialRules
    };
    const auto settings = SettingValues<7>(
        lines, {"Verbose", "Speaker", "MSN", "Redial", "RedialDelay", "Answer", "DialRules"});

    // +T Verbose: "On"
    model.Misc.Verbose = settings[Verbose] == "On";

    // ...ALL; DialPrefix:0; ModemName:Office; ModemNumber:0301234"
    const auto all = GroupValues<3>(lines, "ALL", {"DialPrefix", "ModemName", "ModemNumber"});
    model.All.DialPrefix = all[0];
    model.All.ModemName = all[1];
    model.All.ModemNumber = all[2];

    // ...SMS; ServiceCentreNumber:01712521002; To:0171555; Type:PSTN"
    // The Type pair is left out for "auto".
    const auto sms = GroupValues<3>(lines, "SMS", {"ServiceCentreNumber", "To", "Type"});
    model.Sms.ServiceCentreNumber = sms[0];
    model.Sms.To = sms[1];
    model.Sms.Type = sms[2].empty() ? std::string("auto") : sms[2];

    // ...Express; Dial:0; To:0301234; From:Office"
    const auto express = GroupValues<3>(lines, "Express", {"Dial", "To", "From"});
    model.Express.Dial = express[0];
    model.Express.To = express[1];
    model.Express.From = express[2];

    // ...Fax; Dial:0"
    model.Fax.Dial = GroupValues<1>(lines, "Fax", {"Dial"})[0];

    // ...EMail; Dial:...; To:...; From:...; PPPUser:...; PPPPassword:...;
    //    SMTPMailserver:...; Flags:PbS"  (Flags "none" without POP3 before SMTP)
    const auto email = GroupValues<7>(
        lines, "EMail", {"Dial", "From", "PPPUser", "PPPPassword", "To", "SMTPMailserver", "Flags"});
    model.EMail.Dial = email[0];
    model.EMail.From = email[1];
    model.EMail.PPPUser = email[2];
    model.EMail.PPPPassword = email[3];
    model.EMail.To = email[4];
    model.EMail.SMTPMailserver = email[5];
    model.EMail.PbS = email[6] == "PbS";

    // ...POP3; Dial:...; PPPUser:...; PPPPassword:...; Username:...; Password:...;
    //    POP3Mailserver:...; Flags:d"  ("d": leave the mail on the server, ".": delete it)
    const auto pop3 = GroupValues<7>(
        lines, "POP3", {"Dial", "PPPUser", "PPPPassword", "Username", "Password", "POP3Mailserver", "Flags"});
    model.Pop3.Dial = pop3[0];
    model.Pop3.PPPUser = pop3[1];
    model.Pop3.PPPPassword = pop3[2];
    model.Pop3.Username = pop3[3];
    model.Pop3.Password = pop3[4];
    model.Pop3.POP3Mailserver = pop3[5];
    model.Pop3.NoDeleteMsg = pop3[6] == "d";

    // ...TransMode;Enabled:On;Com:C2;Baudrate:19200;Format:7E1;Handshake:XONXOFF;Keep:0;Password:x"
    const auto trans = GroupValues<7>(
        lines, "TransMode", {"Com", "Baudrate", "Handshake", "Keep", "Password", "Enabled", "Format"});
    SetComboBoxItem(model.TransMode.Com, trans[0]);
    SetComboBoxItem(model.TransMode.Baudrate, trans[1]);
    SetComboBoxItem(model.TransMode.Handshake, trans[2]);
    model.TransMode.Keep = trans[3];
    model.TransMode.Password = trans[4];
    model.TransMode.Enabled = trans[5] == "On";
    ParseTransModeParameters(trans[6], model.TransMode);

    // +T Speaker: "Max", +T MSN: "*", +T Redial: "3", +T RedialDelay: "60"
    SetComboBoxItem(model.Misc.Speaker, settings[Speaker]);
    model.Misc.MSN = settings[Msn];
    SetComboBoxItem(model.Misc.Redial, settings[Redial]);
    SetComboBoxItem(model.Misc.RedialDelay, settings[RedialDelay]);

    // +T Answer: "On"
    model.Misc.Answer = settings[Answer] == "On";

    // +T DialRules: "Pulse,NoWaitForDialTone"
    const std::string_view rules = settings[DialRules];
    model.Misc.DialPulse = rules.find("Pulse") != npos;
    model.Misc.WaitForDialTone =
        rules.find("WaitForDialTone") != npos && rules.find("NoWaitForDialTone") == npos;
}

// Log lines such as
//   +T SEND: "POP3; Dial:0; PPPUser:u; PPPPassword:p; Username:n; Password:w; ..."
// carry passwords in clear; the log view shows them masked. The keys are found
// as the group lookup finds them, so "Password:" inside "PPPPassword:" is not a
// second key. A value runs to the next ";", else to the next double quote, else
// to the end of the line, so that a cut-off value is masked too.
SecretWalk::SecretWalk(std::string_view line, std::size_t from)
    : m_line(line), m_from(from), m_ppp(FindTakenKey(line, kPppPasswordKey, from)),
      m_plain(FindTakenKey(line, kPasswordKey, from))
{
}

SecretSpan SecretWalk::next()
{
    // Each search is made again only once the walk has gone past what it
    // found, so a long line full of pairs is read once, not once a pair.
    for (;;) {
        // A key found starts its value after it; the key itself must not lie
        // before where the walk stands.
        if (m_ppp != npos && m_ppp - kPppPasswordKey.size() < m_from)
            m_ppp = FindTakenKey(m_line, kPppPasswordKey, m_from);
        if (m_plain != npos && m_plain - kPasswordKey.size() < m_from)
            m_plain = FindTakenKey(m_line, kPasswordKey, m_from);
        const std::size_t start = m_ppp < m_plain ? m_ppp : m_plain;
        if (start == npos)
            return {npos, npos};
        if (m_semicolon != npos && m_semicolon < start)
            m_semicolon = m_line.find(';', start);
        std::size_t end = m_semicolon;
        if (end == npos) {
            if (m_quote != npos && m_quote < start)
                m_quote = m_line.find('"', start);
            end = m_quote;
        }
        if (end == npos)
            end = m_line.size();
        m_from = end;
        if (end > start)
            return {start, end};
    }
}

std::string MaskSecrets(std::string_view line)
{
    std::string shown;
    std::size_t copied = 0;
    SecretWalk walk(line);
    for (SecretSpan secret = walk.next(); secret.start != npos; secret = walk.next()) {
        shown.append(line, copied, secret.start - copied);
        shown += kSecretMask;
        copied = secret.end;
    }
    if (copied == 0)
        return std::string(line);
    shown.append(line, copied, npos);
    return shown;
}

} // namespace mero
