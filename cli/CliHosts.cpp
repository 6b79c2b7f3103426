/*
 * Callbacks from the link and the store sequence become records that pile up in call order and are
 * never cleared here, while the purely visual ones do nothing.
 */
#include "CliHosts.h"

#include "LinkConstants.h"

#include <thread>

namespace mero::cli {

void CliLinkHost::showError(const std::string& text, const std::string& detail)
{
    m_errors.push_back({text, detail});
}

void CliLinkHost::setCommandControlsEnabled(bool commandControls, bool menus)
{
    (void)commandControls;
    (void)menus;
}

void CliLinkHost::selectMiscPage()
{
    // Stays set for the life of the host, even if later commands are answered.
    m_noResponse = true;
}

void CliProbeHost::setStartMessage(const std::string& text)
{
    (void)text;
}

void CliProbeHost::armProbeTimer(int ms)
{
    (void)ms;
}

void CliProbeHost::setOfflineBox(bool ticked)
{
    (void)ticked;
}

CliMessageArea::CliMessageArea(std::string subject, bool subjectEnabled, std::vector<std::string> lines)
    : m_subject(std::move(subject)), m_subjectEnabled(subjectEnabled), m_lines(std::move(lines))
{
}

bool CliStoreHost::waitWithProgress(int group, int groups, std::string_view word,
                                    const std::function<bool()>& poll)
{
    (void)group;
    (void)groups;
    (void)word;
    // Polls before the first sleep, so a condition already met costs no delay; with no time limit
    // here, poll must eventually return true.
    while (!poll())
        std::this_thread::sleep_for(std::chrono::milliseconds(kReaderIntervalMs));
    return true;
}

void CliStoreHost::groupAnswered(int group, std::string_view word, ResponseCode answer)
{
    (void)group;
    // The view may not outlive the call, so its text is copied.
    m_answers.push_back({std::string(word), answer});
}

} // namespace mero::cli
