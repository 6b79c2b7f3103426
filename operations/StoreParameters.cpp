#include "StoreParameters.h"

#include "CommandBuilders.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

namespace mero {

namespace {

using Clock = std::chrono::steady_clock;

struct StoreStep
{
    std::string_view word;
    std::string (*build)(const ParameterSet&);
    char endByte;
};

// ESC closes the POP3 group, whose dialogue would start a fetch if Ctrl-Z
// ended it; Ctrl-Z closes the others.
constexpr char kEsc = 27;
constexpr char kCtrlZ = 26;
constexpr std::array<StoreStep, 7> kStoreSteps = {{
    {"ALL", BuildAllCommand, kCtrlZ},
    {"SMS", BuildSmsCommand, kCtrlZ},
    {"Express", BuildExpressCommand, kCtrlZ},
    {"Fax", BuildFaxCommand, kCtrlZ},
    {"EMail", BuildEMailCommand, kCtrlZ},
    {"POP3", BuildPop3Command, kEsc},
    {"TransMode", BuildTransModeCommand, kCtrlZ},
}};

} // namespace

StoreParameters::StoreParameters(ModemLink& link, StoreHost& host, const ParameterSet& model)
    : m_link(link), m_host(host), m_model(model)
{
}

void StoreParameters::StoreAllClick()
{
    StoreGroups({true, true, true, true, true, true, true});
}

void StoreParameters::StoreGroups(const std::array<bool, 7>& chosen)
{
    const ModemLink::OperationScope operation(m_link);
    m_link.log().clear();
    // Off line nothing goes out and no answer can come to end a wait.
    if (m_link.linkState() != lsOpen) {
        return;
    }
    int group = 0;
    for (const StoreStep& step : kStoreSteps) {
        ++group;
        if (!chosen[static_cast<std::size_t>(group - 1)]) {
            continue;
        }
        m_link.SetActivity({"Store Parameters to Modem",
                            "Waiting for the modem's final answer to group " + std::to_string(group) +
                                " of " + std::to_string(kStoreSteps.size()) + " (" + std::string(step.word) +
                                ") ...",
                            group, static_cast<int>(kStoreSteps.size())},
                           m_limits.progressAfter);
        // The first "OK", "ERROR" or prompt ends the exchange; a SEND answered
        // by "OK" or "ERROR" has its final answer already, and the wait below
        // ends at once.
        m_link.SendCommand(step.build(m_model), kStoreSendTimeoutMs);
        const bool sendWritten = m_link.LastSendWritten();
        bool endWritten = false;
        if (!m_link.StopRequested()) {
            m_link.SendRawChar(step.endByte);
            endWritten = m_link.LastSendWritten();
        }
        if (m_link.StopRequested()) {
            // A stop ends the sequence. A group whose SEND went out without
            // its end byte is dropped with ESC, so the modem keeps none of it.
            if (sendWritten && !endWritten) {
                const ModemLink::PastStop past(m_link);
                m_link.SendRawChar(kEsc);
            }
            return;
        }
        if (!waitForFinalAnswer(group, step.word)) {
            return;
        }
        m_host.groupAnswered(group, step.word, m_link.CurrentResponse);
    }
}

bool StoreParameters::waitForFinalAnswer(int group, std::string_view word)
{
    const auto start = Clock::now();
    const int quiet = std::min(m_limits.progressAfter, m_limits.finalAnswer);
    const bool answered = m_link.WaitForFinalResponse(quiet);
    if (m_link.StopRequested()) {
        return false;
    }
    if (answered || quiet >= m_limits.finalAnswer) {
        return true;
    }
    // A modem that takes longer gets the box, so that the user sees which
    // group it waits for and can stop the sequence. A port that fails while
    // the box is open is reported by the periodic reader pass and closed;
    // then the sequence ends too.
    const auto limit = std::chrono::milliseconds(m_limits.finalAnswer);
    const auto over = [&] {
        m_link.Timer1Timer();
        return m_link.HasFinalResponse() || !m_link.isPortOpen() || m_link.StopRequested() ||
               Clock::now() - start >= limit;
    };
    if (!m_host.waitWithProgress(group, static_cast<int>(kStoreSteps.size()), word, over)) {
        return false;
    }
    return m_link.isPortOpen() && !m_link.StopRequested();
}

void StoreParameters::ShowAll_BitBtnClick()
{
    const ModemLink::OperationScope operation(m_link);
    m_link.log().clear();
    m_link.SendCommand("AT+T SEND=?", kShowAllTimeoutMs);
}

} // namespace mero
