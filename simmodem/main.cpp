// vorn-simmodem: the simulated modem as a program, for the demo and for trying
// the console by hand. It makes a pseudo-terminal, links its device at the
// path given, and answers there until it receives SIGINT or SIGTERM.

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

namespace {

using mero::sim::Fault;
using mero::sim::Verdict;
using namespace std::chrono_literals;

constexpr std::string_view kUsage = "usage: vorn-simmodem --link PATH [--fault "
                                    "silent|error|delay:MS|split|nolineends|stopreading] "
                                    "[--verdict ok|error|never|late:MS] [--verbose]\n";

struct Options
{
    std::string link;
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    Verdict verdict = Verdict::Ok;
    std::chrono::milliseconds verdictDelay{0};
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

// The final answer to the end byte of a message dialogue; "late:MS" is "OK"
// after MS milliseconds.
bool parseVerdict(std::string_view text, Options& options)
{
    if (text.starts_with("late:")) {
        const auto ms = parseMs(text.substr(5));
        if (!ms) {
            return false;
        }
        options.verdict = Verdict::Ok;
        options.verdictDelay = *ms;
        return true;
    }
    constexpr std::pair<std::string_view, Verdict> kVerdicts[] = {
        {"ok", Verdict::Ok}, {"error", Verdict::Error}, {"never", Verdict::Never}};
    for (const auto& [word, verdict] : kVerdicts) {
        if (text == word) {
            options.verdict = verdict;
            return true;
        }
    }
    return false;
}

bool parseFault(std::string_view text, Options& options)
{
    if (text.starts_with("delay:")) {
        const auto ms = parseMs(text.substr(6));
        if (!ms) {
            return false;
        }
        options.fault = Fault::Delay;
        options.delay = *ms;
        return true;
    }
    constexpr std::pair<std::string_view, Fault> kFaults[] = {
        {"silent", Fault::Silent},           {"error", Fault::OnlyError},
        {"split", Fault::SplitAnswers},      {"nolineends", Fault::NoLineEnds},
        {"stopreading", Fault::StopReading},
    };
    for (const auto& [word, fault] : kFaults) {
        if (text == word) {
            options.fault = fault;
            return true;
        }
    }
    return false;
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
        } else if (argument == "--verbose") {
            options.verbose = true;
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

    // SIGINT and SIGTERM are taken by a thread of their own (sigwait), which
    // then stops the answering loop; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        mero::sim::SimModem modem(options->link);
        modem.setRecording(false);
        modem.setFault(options->fault, options->delay);
        modem.setVerdict(options->verdict, options->verdictDelay);
        if (options->verbose) {
            modem.setReceivedHandler([](const mero::sim::Received& item) {
                std::cerr << "vorn-simmodem: <- " << printable(item) << std::endl;
            });
        }
        std::cout << "vorn-simmodem: ready on " << options->link << " -> " << modem.slavePath() << std::endl;

        std::atomic<bool> finished{false};
        std::thread stopper([&modem, &finished, &stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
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
