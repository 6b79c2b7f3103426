#pragma once

// "Store Parameters to Modem" writes the seven SEND groups one after another,
// each closed by its end byte and followed by a wait for the modem's final
// answer; "Show &all parameters" asks the modem for all its groups.

#include "ModemLink.h"
#include "ParameterSet.h"

#include <array>
#include <functional>
#include <string_view>

namespace mero {

// What the store sequence needs of the window. The window implements it;
// tests fake it.
class StoreHost
{
public:
    virtual ~StoreHost() = default;
    // Shows a small modal box saying that the sequence waits for the modem's
    // final answer to group `group` (counted from 1) of `groups`, named word,
    // with the button "Abbrechen". While the box is open it calls poll every
    // few milliseconds and closes when poll returns true. Returns false when
    // the user stopped the sequence instead. An error raised by poll closes
    // the box and is raised again from here.
    virtual bool waitWithProgress(int group, int groups, std::string_view word,
                                  const std::function<bool()>& poll) = 0;
    // Told after the wait for group `group`'s final answer: the answer that
    // ended it (rcOk or rcError), or what the link held when the wait's limit
    // passed. Not told for a group whose wait was stopped.
    virtual void groupAnswered(int group, std::string_view word, ResponseCode answer)
    {
        (void)group;
        (void)word;
        (void)answer;
    }
};

// The waits of the store sequence, in milliseconds.
struct StoreLimits
{
    int finalAnswer = 8640000; // for the final answer after each end byte: 0.1 day
    int progressAfter = 3000;  // waiting this long for it brings up the progress box
};

constexpr int kStoreSendTimeoutMs = 10000;
constexpr int kShowAllTimeoutMs = 3000;

class StoreParameters
{
public:
    StoreParameters(ModemLink& link, StoreHost& host, const ParameterSet& model);

    StoreLimits& limits() { return m_limits; }

    // Writes the groups ALL, SMS, Express, Fax, EMail, POP3 and TransMode.
    // A stop (ModemLink::RequestStop) ends the sequence: a group whose SEND
    // went out without its end byte gets ESC instead, and nothing follows.
    void StoreAllClick();
    // The same sequence for the groups chosen only (in the order above):
    // what a partial parameter set holds. The host's group numbers stay
    // those of the whole sequence.
    void StoreGroups(const std::array<bool, 7>& chosen);
    // "AT+T SEND=?"; the answer stays in the log for the user to read.
    void ShowAll_BitBtnClick();

private:
    // False when the sequence is to stop: the user said so, or the port failed.
    bool waitForFinalAnswer(int group, std::string_view word);

    ModemLink& m_link;
    StoreHost& m_host;
    const ParameterSet& m_model;
    StoreLimits m_limits;
};

} // namespace mero
