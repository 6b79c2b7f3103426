// vorn-simmodem: the simulated modem as a program, for the demo, for trying
// the console by hand and for the gateway's tests. It makes a pseudo-terminal,
// links its device at the path given, and answers there until it receives
// SIGINT or SIGTERM; SIGUSR1 pulls its adapter out and plugs it back in.

#include "SimModem.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using mero::sim::Fault;
using mero::sim::Verdict;
using namespace std::chrono_literals;

constexpr std::string_view kUsage = "usage: vorn-simmodem --link PATH [--fault "
                                    "silent|error|delay:MS|split|nolineends|stopreading] "
                                    "[--verdict ok|error|never|late:MS] [--error-for TEXT]... "
                                    "[--record FILE] [--away MS] [--verbose]\n"
                                    "       vorn-simmodem --help | --version\n";

// What --help prints after the usage.
constexpr std::string_view kOptions =
    "\n"
    "A simulated Vorn message modem: makes a pseudo-terminal, links its device at\n"
    "PATH and answers there until it receives SIGINT or SIGTERM. SIGUSR1 pulls\n"
    "its adapter out: the line hangs up and the link goes, and after --away the\n"
    "link comes back to a new terminal of the same modem.\n"
    "\n"
    "  --link PATH      where to make the symbolic link to the terminal's device\n"
    "  --fault FAULT    misbehave: silent (answer nothing), error (answer ERROR),\n"
    "                   delay:MS (answer MS milliseconds late), split (one byte at\n"
    "                   a time), nolineends (no CR LF), stopreading (read nothing)\n"
    "  --verdict V      final answer to the byte that ends a message dialogue:\n"
    "                   ok (the default), error, never (none), late:MS (OK after\n"
    "                   MS milliseconds)\n"
    "  --error-for TEXT the verdict ERROR for a message whose SEND line or text\n"
    "                   contains TEXT (the delay of --verdict stays); repeatable\n"
    "  --record FILE    append one JSON line to FILE for every message dialogue\n"
    "                   accepted: the SEND line, the text lines, the end byte,\n"
    "                   the verdict and whether it went out, and their times\n"
    "  --away MS        how long SIGUSR1 keeps the adapter out before it comes\n"
    "                   back on a new terminal under the same link (2000)\n"
    "  --verbose        print every line and control byte received on stderr\n"
    "  --help           print this help and exit\n"
    "  --version        print the version and exit\n";

// What the command line asks for: the modem, or one of the answers that need none.
enum class Action
{
    Run,
    Help,
    Version,
};

struct Options
{
    Action action = Action::Run;
    std::string link;
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    Verdict verdict = Verdict::Ok;
    std::chrono::milliseconds verdictDelay{0};
    std::vector<std::string> errorFor;
    std::string record;
    std::chrono::milliseconds away{2000};
    bool verbose = false;
};

// A count of milliseconds: decimal digits only.
std::optional<std::chrono::milliseconds> parseMs(std::string_view number)
{
    long long ms = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || ms < 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms);
}

// A word of an option, or its timed form "{timed}MS", which selects timedValue
// and sets ms.
template <class T, std::size_t N>
bool parseTimedWord(std::string_view text, std::string_view timed, T timedValue,
                    const std::pair<std::string_view, T> (&words)[N], T& value, std::chrono::milliseconds& ms)
{
    if (text.starts_with(timed)) {
        const auto parsed = parseMs(text.substr(timed.size()));
        if (!parsed) {
            return false;
        }
        value = timedValue;
        ms = *parsed;
        return true;
    }
    for (const auto& [word, wordValue] : words) {
        if (text == word) {
            value = wordValue;
            return true;
        }
    }
    return false;
}

// The final answer to the end byte of a message dialogue; "late:MS" is "OK"
// after MS milliseconds.
bool parseVerdict(std::string_view text, Options& options)
{
    constexpr std::pair<std::string_view, Verdict> kVerdicts[] = {
        {"ok", Verdict::Ok}, {"error", Verdict::Error}, {"never", Verdict::Never}};
    return parseTimedWord(text, "late:", Verdict::Ok, kVerdicts, options.verdict, options.verdictDelay);
}

bool parseFault(std::string_view text, Options& options)
{
    constexpr std::pair<std::string_view, Fault> kFaults[] = {
        {"silent", Fault::Silent},           {"error", Fault::OnlyError},
        {"split", Fault::SplitAnswers},      {"nolineends", Fault::NoLineEnds},
        {"stopreading", Fault::StopReading},
    };
    return parseTimedWord(text, "delay:", Fault::Delay, kFaults, options.fault, options.delay);
}

std::optional<Options> parseArguments(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--link" && hasValue) {
            options.link = argv[++i];
        } else if (argument == "--fault" && hasValue) {
            if (!parseFault(argv[++i], options)) {
                return std::nullopt;
            }
        } else if (argument == "--verdict" && hasValue) {
            if (!parseVerdict(argv[++i], options)) {
                return std::nullopt;
            }
        } else if (argument == "--error-for" && hasValue) {
            options.errorFor.emplace_back(argv[++i]);
            if (options.errorFor.back().empty()) {
                return std::nullopt;
            }
        } else if (argument == "--record" && hasValue) {
            options.record = argv[++i];
        } else if (argument == "--away" && hasValue) {
            const auto away = parseMs(argv[++i]);
            if (!away) {
                return std::nullopt;
            }
            options.away = *away;
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "--help" || argument == "--version") {
            // Answered at once, as they stand; what follows is not looked at.
            options.action = argument == "--help" ? Action::Help : Action::Version;
            return options;
        } else {
            return std::nullopt;
        }
    }
    if (options.link.empty()) {
        return std::nullopt;
    }
    return options;
}

// A received line as it is printed: control bytes by name.
std::string printable(const mero::sim::Received& item)
{
    if (item.control) {
        return item.bytes == "\x1b" ? "<ESC>" : "<Ctrl-Z>";
    }
    return item.bytes;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parseArguments(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    if (options->action == Action::Help) {
        std::cout << kUsage << kOptions;
        return std::cout.flush() ? 0 : 1;
    }
    if (options->action == Action::Version) {
        std::cout << "vorn-simmodem " MERO_PRODUCT_VERSION "\n";
        return std::cout.flush() ? 0 : 1;
    }

    // SIGINT, SIGTERM and SIGUSR1 are taken by a thread of their own
    // (sigwait), which then stops the answering loop or unplugs the modem;
    // every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        mero::sim::SimModem modem(options->link);
        modem.setRecording(false);
        modem.setClockRunning(true);
        modem.setFault(options->fault, options->delay);
        modem.setVerdict(options->verdict, options->verdictDelay);
        for (const std::string& text : options->errorFor) {
            modem.setVerdictFor(text, Verdict::Error);
        }
        if (!options->record.empty()) {
            modem.setRecordFile(options->record);
        }
        // The TransMode group carries no message: its "&Send" button sends the
        // one line and no end byte, so the demo's modem confirms it with "OK"
        // rather than open a dialogue that nothing would close.
        modem.setSendAnswer("TransMode", mero::sim::SendAnswer::Ok);
        if (options->verbose) {
            modem.setReceivedHandler([](const mero::sim::Received& item) {
                std::cerr << "vorn-simmodem: <- " << printable(item) << std::endl;
            });
        }
        std::cout << "vorn-simmodem: ready on " << options->link << " -> " << modem.slavePath() << std::endl;

        std::atomic<bool> finished{false};
        const auto away = options->away;
        std::thread stopper([&modem, &finished, &stopSignals, away] {
            int signal = 0;
            while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
                modem.unplug(away);
            }
            // Repeated until run() has returned, in case the signal came
            // before the loop had begun.
            while (!finished) {
                modem.stop();
                std::this_thread::sleep_for(20ms);
            }
        });
        std::exception_ptr failure;
        try {
            modem.run();
        } catch (...) {
            failure = std::current_exception();
            ::kill(::getpid(), SIGTERM); // releases the stopper from sigwait
        }
        finished = true;
        stopper.join();
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const std::exception& error) {
        std::cerr << "vorn-simmodem: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
