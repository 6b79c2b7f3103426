// ParseModemParameters over logs of 1,000, 100,000 and 1,000,000 lines. The
// log mixes what a long session leaves: echoed commands, the modem's OK/ERROR
// and unrelated reports, and answers. Two mixes, each making every lookup read
// the whole log:
//  - "complete": every key and setting is answered exactly once, each where
//    its lookup comes to it last (the group answers, read newest first, in
//    the oldest lines; the settings, read oldest first, in the newest), so
//    the parse finds every value and reads every line to do so;
//  - "gaps": answers of every group and setting all through the log, but one
//    key of each group and the DialRules setting never appear, so that those
//    lookups read the whole log in vain.
// Each figure is the best of five.
//
// Then MaskSecrets, which the log view runs on every line it shows, over lines
// as long as the reader makes them (64 KiB): one full of password pairs, one
// of pairs with no ";" (each value ends at a double quote), and one without
// any, beside the floor of copying the same line.

#include "AnswerParser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace mero;

namespace {

LogLines MakeLog(std::size_t count, bool complete)
{
    std::vector<std::string> answers = {
        "+T SEND: \"ALL; DialPrefix:0; ModemName:Office 2; ModemNumber:0301234\"",
        "+T SEND: \"SMS; ServiceCentreNumber:01712521002; To:0171555; Type:PSTN\"",
        "+T SEND: \"Express; Dial:0; To:4711; From:Desk\"",
        "+T SEND: \"Fax; Dial:9\"",
        "+T SEND: \"EMail; Dial:0; To:a@b.example; From:c@d.example; PPPUser:eu; PPPPassword:ep; "
        "SMTPMailserver:smtp.example; Flags:PbS\"",
        "+T SEND: \"POP3; Dial:0; PPPUser:pu; PPPPassword:pp; Username:un; Password:pw; "
        "POP3Mailserver:pop.example; Flags:d\"",
        "+T SEND: "
        "\"TransMode;Enabled:On;Com:C2;Baudrate:19200;Format:7E1;Handshake:XONXOFF;Keep:0;Password:tp\"",
        "+T Verbose: \"On\"",
        "+T Speaker: \"Middle\"",
        "+T MSN: \"4711\"",
        "+T Answer: \"On\"",
        "+T Redial: \"3\"",
        "+T RedialDelay: \"120\"",
    };
    if (complete)
        answers.push_back("+T DialRules: \"Pulse,NoWaitForDialTone\"");
    else {
        // Drop the last pair of each group.
        for (std::string& line : answers) {
            if (line.rfind("+T SEND:", 0) != 0)
                continue;
            const std::size_t cut = line.rfind(';');
            if (cut != std::string::npos)
                line = line.substr(0, cut) + "\"";
        }
    }
    const std::vector<std::string> echoes = {
        "AT+T VERBOSE?", "AT+T SEND=?",       "AT+T SPEAKER?",   "AT+T MSN?", "AT+T ANSWER?",
        "AT+T REDIAL?",  "AT+T REDIALDELAY?", "AT+T DIALRULES?", "AT+T LIST", "AT+T TIME?",
    };
    const std::vector<std::string> noise = {
        "OK",
        "ERROR",
        "RING",
        ">",
        "+T TIME: \"24/06/11,14:03:27+08\"",
        "+T LIST: 3 messages, 1 unread",
        "NO CARRIER",
        "CONNECT 9600",
        "message 17 from 0301234: meeting moved to room 4",
    };

    std::mt19937 random(42);
    LogLines log;
    log.reserve(count);
    if (complete) {
        // Each answer once: the groups first, the settings last, echoes and
        // reports between them.
        std::vector<std::string> settings;
        for (const std::string& line : answers)
            (line.rfind("+T SEND:", 0) == 0 ? log : settings).push_back(line);
        while (log.size() + settings.size() < count) {
            if (random() % 3 == 0)
                log.push_back(echoes[random() % echoes.size()]);
            else
                log.push_back(noise[random() % noise.size()]);
        }
        log.insert(log.end(), settings.begin(), settings.end());
        return log;
    }
    while (log.size() < count) {
        const unsigned pick = random() % 10;
        if (pick < 4)
            log.push_back(answers[random() % answers.size()]);
        else if (pick < 6)
            log.push_back(echoes[random() % echoes.size()]);
        else
            log.push_back(noise[random() % noise.size()]);
    }
    return log;
}

double BestSeconds(const LogLines& log, int runs, ParameterSet& model)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        ParseModemParameters(log, model);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

// The longest line the reader logs in one piece.
constexpr std::size_t kLongestLine = 64 * 1024;

// A line of at most kLongestLine bytes made of unit over and over.
std::string LongLine(const std::string& unit)
{
    std::string line;
    while (line.size() + unit.size() <= kLongestLine)
        line += unit;
    return line;
}

template <class Work> double BestMs(int runs, Work work)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return best;
}

void MaskingFigures()
{
    std::printf("\n%-26s %10s %14s %14s\n", "MaskSecrets, 64 KiB line", "pairs", "best mask", "copy (floor)");
    const std::pair<const char*, std::string> lines[] = {
        {"Password pairs", LongLine("Password:ab; ")},
        {"pairs without \";\"", LongLine("Password:ab\" ")},
        {"no pairs", LongLine("Dial:0301; To:4711; ")},
    };
    for (const auto& row : lines) {
        const std::string& line = row.second;
        std::size_t pairs = 0;
        for (std::size_t at = line.find("Password:"); at != std::string::npos;
             at = line.find("Password:", at + 1))
            ++pairs;
        std::size_t sink = 0;
        const double mask = BestMs(5, [&] { sink += MaskSecrets(line).size(); });
        const double copy = BestMs(5, [&] { sink += std::string(line).size(); });
        if (sink == 0)
            std::printf("unexpected empty result\n");
        std::printf("%-26s %10zu %11.3f ms %11.3f ms\n", row.first, pairs, mask, copy);
    }
}

} // namespace

int main()
{
    std::printf("%-9s %10s %14s %12s\n", "mix", "lines", "best total", "ns/line");
    for (const bool complete : {true, false}) {
        for (const std::size_t count : {std::size_t{1000}, std::size_t{100000}, std::size_t{1000000}}) {
            const LogLines log = MakeLog(count, complete);
            ParameterSet model;
            const double seconds = BestSeconds(log, 5, model);
            // Keep the result alive so the parse cannot be dropped.
            if (model.All.ModemName != "Office 2")
                std::printf("unexpected parse result\n");
            std::printf("%-9s %10zu %11.3f ms %12.1f\n", complete ? "complete" : "gaps", count, seconds * 1e3,
                        seconds * 1e9 / static_cast<double>(count));
        }
    }
    MaskingFigures();
    return 0;
}
