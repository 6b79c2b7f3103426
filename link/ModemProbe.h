#pragma once

// The probe that starts every working period with the modem: open the port,
// abandon any message dialogue, check with "AT" that a modem answers, switch it
// to the extended command set, ask the fixed query series and parse the answers
// from the log into the parameter model.

#include "ModemLink.h"
#include "ParameterSet.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mero {

// What the probe needs of the window, beyond what the link needs.
class ProbeHost
{
public:
    virtual ~ProbeHost() = default;
    // Sets the start label's text and repaints it at once (the thread then blocks).
    virtual void setStartMessage(const std::string& text) = 0;
    // Replaces the start screen by the working area (no effect after the first call).
    virtual void showWorkingArea() = 0;
    // Makes the "ALL" page the active page, without running page-change rules.
    virtual void selectAllPage() = 0;
    // Shows the modal serial settings dialog; "OK" writes the choices into the
    // link's settings, "Cancel" changes nothing.
    virtual void runSettingsDialog() = 0;
    // Arms the probe timer (Timer2) to fire once after ms milliseconds.
    virtual void armProbeTimer(int ms) = 0;
    // Shows the model in the controls after a parse has replaced it (flags
    // through SetCheckBox, so no setter command is sent).
    virtual void modelChanged() = 0;
    // Ticks or clears "off&line" through SetCheckBox, so its handler does not run.
    virtual void setOfflineBox(bool ticked) = 0;
};

struct ProbeQuery
{
    std::string_view command;
    int timeoutMs;
};

// The query series of the load path, in order.
constexpr std::size_t kProbeQueryCount = 10;
extern const ProbeQuery kProbeQueries[kProbeQueryCount];
// Its first queries switch the modem to the extended command set and turn its
// echo on: with ESC, Ctrl-Z and "AT" before them, the opening of every working
// period.
constexpr std::size_t kOpeningQueries = 2;

// What each query of the series got, in the series' order: the code its
// exchange returned. rcTimeout is no answer in time; rcNone a query that was
// not sent (a stop ended the series first, or the link is off line).
using QueryAnswers = std::array<ResponseCode, kProbeQueryCount>;

// How a probe without its recovery path ended.
enum class ProbeOutcome
{
    NotOpened, // the port did not open; the link has reported why
    NoAnswer,  // no modem answered "AT"; nothing was reported, the port is open
    Loaded,    // the query series ran and the model holds its answers
    Stopped,   // a stop request ended it; the model holds what had arrived
};

class ModemProbe
{
public:
    ModemProbe(ModemLink& link, ProbeHost& host, ParameterSet& model);

    // "Load Parameters from Modem"; also run by the start-up timer, by the
    // settings menu entry and by clearing "off&line". A stop (RequestStop)
    // during the query series ends the series and parses what has arrived;
    // the pages and the log show it as the load path does. A stop before
    // the series ends the probe: no recovery path, no box, no parse.
    void Reset1Click();
    // Tick of the probe timer: the timer is already stopped by the host.
    void Timer2Timer() { Reset1Click(); }
    // "RS232 Setup ...".
    void Setup1Click();
    // "off&line" changed by the user to ticked.
    void Offline_CBoxClick(bool ticked);
    // Run while the link is lost: reopens the port when its device is back
    // (ModemLink::ReconnectIfBack), then sends the opening again, since the
    // modem may have been power-cycled and left its extended command set. The
    // queries are not sent: the pages keep what they show, and the log only
    // gains the opening's answers. The link's note says how it went. Returns
    // whether the port was reopened.
    bool ReconnectIfBack();

    static std::string StartMessage(int portNumber);

    // The probe's course for a caller that reports a silent modem itself
    // (the command line): no recovery path, no settings dialog, no page
    // selected. A port that does not open ends it at once. A stop ends it as
    // it ends Reset1Click, and says so. answers, when given, gets what each
    // query of the series got (all rcNone when the series did not run).
    ProbeOutcome Probe(QueryAnswers* answers = nullptr);
    // The load path's query series alone: clears the log, sends the ten
    // queries and parses the answers into model; a stop ends the series and
    // parses what has arrived. Returns what each query got; the series goes
    // on whatever that is, as the window's probe does.
    QueryAnswers ReadParameters(ParameterSet& model);

private:
    // ESC and Ctrl-Z end any message dialogue, the modem settles until the
    // probe's floor after start, then "AT".
    ResponseCode greet(LinkClock::time_point start);
    void recover();
    void load(bool opened);

    ModemLink& m_link;
    ProbeHost& m_host;
    ParameterSet& m_model;
};

} // namespace mero
