// Built lines read back: many pseudo-random models are written as a parameter
// set (the seven SEND lines and the setting lines) and parsed again. What comes
// back must be the model, apart from the cases where the wire form loses
// information (an empty SMS Type reads as "auto", short Format values read as
// 8N1, a Format without data bits loses its stop bits).

#include "AnswerParser.h"
#include "CommandBuilders.h"
#include "ModelDump.h"

#include <QtTest/QtTest>

#include <array>
#include <random>
#include <string_view>

using namespace mero;
using mero::test::Dump;

namespace {

// A value must not hold a group word (that would make its line an answer of
// that group too) nor a key followed by its colon (that would be taken as the
// pair), nor the start of a setting answer.
constexpr std::array<std::string_view, 7> kGroupWords = {"ALL",   "SMS",  "Express",  "Fax",
                                                         "EMail", "POP3", "TransMode"};
constexpr std::array<std::string_view, 21> kKeys = {
    "DialPrefix", "ModemName",   "ModemNumber",    "ServiceCentreNumber",
    "To",         "Type",        "Dial",           "From",
    "PPPUser",    "PPPPassword", "SMTPMailserver", "Flags",
    "Username",   "Password",    "POP3Mailserver", "Enabled",
    "Com",        "Baudrate",    "Format",         "Handshake",
    "Keep"};

bool Acceptable(const std::string& value)
{
    for (const std::string_view word : kGroupWords) {
        if (value.find(word) != std::string::npos)
            return false;
    }
    for (const std::string_view key : kKeys) {
        if (value.find(std::string(key) + ':') != std::string::npos)
            return false;
    }
    return value.find("+T ") == std::string::npos;
}

class ModelGenerator
{
public:
    explicit ModelGenerator(std::uint32_t seed) : m_random(seed) {}

    ParameterSet next()
    {
        ParameterSet m;
        m.All = {text(), text(), text()};
        m.Sms.ServiceCentreNumber = text();
        m.Sms.To = digits();
        const std::array<std::string, 5> types = {"", "auto", "PSTN", "Auto", text()};
        m.Sms.Type = types[below(types.size())];
        m.Express = {text(), text(), text()};
        m.Fax.Dial = text();
        m.EMail = {text(), text(), text(), text(), text(), text(), flag()};
        m.Pop3 = {text(), text(), text(), text(), text(), text(), flag()};
        TransModeGroup& t = m.TransMode;
        t.Enabled = flag();
        for (Choice* c : {&t.Com, &t.Baudrate, &t.DataBits, &t.Parity, &t.StopBits, &t.Handshake})
            choose(*c);
        t.Keep = text();
        t.Password = text();
        m.Misc.Verbose = flag();
        choose(m.Misc.Speaker);
        m.Misc.MSN = text();
        m.Misc.Answer = flag();
        choose(m.Misc.Redial);
        choose(m.Misc.RedialDelay);
        m.Misc.DialPulse = flag();
        m.Misc.WaitForDialTone = flag();
        return m;
    }

private:
    std::size_t below(std::size_t n)
    {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }
    bool flag() { return below(2) == 1; }

    // Blanks, ":" and 8-bit bytes included; never ";", a double quote or a line end.
    std::string text()
    {
        static const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                            " :,.-_+*#@/()<>=!?&%'\xE4\xF6\xFC\xDF\xA7\x80\xFF";
        for (;;) {
            std::string value;
            const std::size_t length = below(4) == 0 ? 0 : below(13);
            for (std::size_t i = 0; i < length; ++i)
                value += alphabet[below(alphabet.size())];
            if (Acceptable(value))
                return value;
        }
    }

    std::string digits()
    {
        std::string value;
        const std::size_t length = below(13);
        for (std::size_t i = 0; i < length; ++i)
            value += static_cast<char>('0' + below(10));
        return value;
    }

    // Any item, or none.
    void choose(Choice& choice)
    {
        choice.selectPosition(static_cast<int>(below(choice.items().size() + 1)) - 1);
    }

    std::mt19937 m_random;
};

// A parameter-set file holds the setter with its first "=" turned into ":".
std::string FileLine(std::string command)
{
    const std::size_t at = command.find('=');
    if (at != std::string::npos)
        command[at] = ':';
    return command;
}

// What the parse gives back for a built model.
ParameterSet Expected(ParameterSet m)
{
    if (m.Sms.Type.empty())
        m.Sms.Type = "auto";

    TransModeGroup& t = m.TransMode;
    if (t.DataBits.isNone() && t.StopBits.text() == "1,5") {
        // "E1,5": the parity letter is read as data bits and "1" as parity.
        t.Parity.selectPosition(0);
        t.StopBits.clear();
    } else if (t.DataBits.isNone() || t.StopBits.isNone()) {
        // Fewer than three characters stand for 8N1.
        SetComboBoxItem(t.DataBits, "8");
        t.Parity.selectPosition(0);
        SetComboBoxItem(t.StopBits, "1");
    } else if (t.Parity.isNone()) {
        t.Parity.selectPosition(0); // written as "N"
    }
    return m;
}

} // namespace

class TestProtocolRoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtLinesReadBack();
};

void TestProtocolRoundTrip::builtLinesReadBack()
{
    ModelGenerator generator(0x4D45524F);
    std::mt19937 noiseRandom(7);
    const std::array<std::string, 5> noise = {"OK", "ERROR", "RING", "AT+T SEND=?", "+T ECHO: \"ON\""};

    for (int round = 0; round < 3000; ++round) {
        ParameterSet model = generator.next();

        LogLines lines;
        // The verbose report as the modem answers it: the file's own first line
        // ("AT+T VERBOSE:"ON"") is not read back.
        lines.push_back(model.Misc.Verbose ? "+T Verbose: \"On\"" : "+T Verbose: \"Off\"");
        lines.push_back(FileLine(BuildAnswerCommand(model)));
        lines.push_back(BuildAllCommand(model));
        lines.push_back(BuildSmsCommand(model));
        lines.push_back(BuildExpressCommand(model));
        lines.push_back(BuildFaxCommand(model));
        lines.push_back(BuildEMailCommand(model));
        lines.push_back(BuildPop3Command(model));
        lines.push_back(BuildTransModeCommand(model));
        lines.push_back(FileLine(BuildSpeakerCommand(model)));
        lines.push_back(FileLine(BuildMsnCommand(model)));
        lines.push_back(FileLine(BuildRedialCommand(model)));
        lines.push_back(FileLine(BuildRedialDelayCommand(model)));
        lines.push_back(FileLine(BuildDialRulesCommand(model)));
        // Lines the parser does not look for, anywhere in between.
        for (int i = 0; i < 3; ++i) {
            const auto at = lines.begin() + static_cast<std::ptrdiff_t>(noiseRandom() % (lines.size() + 1));
            lines.insert(at, noise[noiseRandom() % noise.size()]);
        }

        // The builders stored their defaults first, so the model now shows what was written.
        const ParameterSet expected = Expected(model);
        ParameterSet parsed;
        ParseModemParameters(lines, parsed);
        if (!(parsed == expected)) {
            for (const std::string& line : lines)
                qInfo("%s", line.c_str());
            QCOMPARE(Dump(parsed), Dump(expected));
            QFAIL(qPrintable(QStringLiteral("round %1 differs outside the dump").arg(round)));
        }
    }
}

QTEST_GUILESS_MAIN(TestProtocolRoundTrip)
#include "tst_protocol_round_trip.moc"
