#pragma once

// The operations on a modem link to the simulated modem over a real
// pseudo-terminal, with fakes of what they need of the window: the message
// area and the progress box of the store sequence.

#include "MessageSubmission.h"
#include "OperationsFixture.h"
#include "StoreParameters.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct FakeMessageArea : mero::SubmissionHost
{
    std::string text;
    bool enabled = true;
    std::vector<std::string> lines;
    std::vector<std::string> subjectsSet; // every text the operation put into the subject

    std::string subject() const override { return text; }
    void setSubject(const std::string& value) override
    {
        subjectsSet.push_back(value);
        text = value;
    }
    bool subjectEnabled() const override { return enabled; }
    std::vector<std::string> messageLines() const override { return lines; }
};

// The progress box as a user who waits: it polls until the wait is over, or
// stops the sequence in the box of stopInGroup. Before each poll it runs
// whileOpen, if set: what the window does meanwhile (its periodic reader
// pass). A box still open after patience fails the test and stops the
// sequence, so that a wait that misses its answer does not hold the test for
// the real limit of 0.1 day.
struct FakeProgressBox : mero::StoreHost
{
    struct Shown
    {
        int group;
        int groups;
        std::string word;
    };
    std::vector<Shown> shown;
    int stopInGroup = 0;
    std::function<void()> whileOpen;
    std::chrono::milliseconds patience{10000};

    bool waitWithProgress(int group, int groups, std::string_view word,
                          const std::function<bool()>& poll) override
    {
        shown.push_back({group, groups, std::string(word)});
        if (group == stopInGroup)
            return false;
        const auto opened = std::chrono::steady_clock::now();
        for (;;) {
            if (whileOpen)
                whileOpen();
            if (poll())
                return true;
            if (std::chrono::steady_clock::now() - opened >= patience) {
                const std::string message = "the progress box of group " + std::to_string(group) + " (" +
                                            std::string(word) + ") was still open after " +
                                            std::to_string(patience.count()) + " ms";
                QTest::qFail(message.c_str(), __FILE__, __LINE__);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

struct SubmissionRig : OperationsRig
{
    mero::ParameterSet model;
    FakeMessageArea area;
    FakeProgressBox progress;
    mero::MessageSubmission submission{link, area, model};
    mero::StoreParameters store{link, progress, model};

    // A modem in the extended mode with an empty record. Waits for answers
    // that do not come are cut from 10 s to 1 s, which an answering modem
    // beats by far even on a loaded machine.
    SubmissionRig()
    {
        if (!open())
            qFatal("the simulated modem does not answer");
        host.enables.clear();
        submission.timeouts().prompt = 1000;
        submission.timeouts().abort = 1000;
    }

    // What the modem received, once it has received at least expected's size
    // and a little more time has shown whether anything follows. The
    // operations have written everything when they return.
    std::string wire(const std::string& expected)
    {
        [[maybe_unused]] const bool arrived =
            QTest::qWaitFor([&] { return modem.receivedBytes().size() >= expected.size(); }, 3000);
        QTest::qWait(50);
        return modem.receivedBytes();
    }
};

namespace wire {
inline std::string Line(const std::string& text)
{
    return text + "\r";
}
inline const std::string kCtrlZ = "\x1a";
inline const std::string kEsc = "\x1b";
} // namespace wire
