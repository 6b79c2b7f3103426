#pragma once

// One worker per configured modem, on a thread of its own: it opens the
// port and probes once per connection, then sends job after job from the
// queue with no probe between them. A lost line is noticed within a second;
// the worker reopens the port when the same device is back (the same by-id
// name, whatever its ttyUSB number) and probes again. ERROR is retried with
// backoff without holding the modem; a modem that fails too many jobs in a
// row is benched for a while, so that its pool's jobs go to other modems.
//
// Every member function may be called from any thread. Callbacks run on the
// worker's thread.

#include "Queue.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mero::gateway {

struct ModemConfig
{
    QString device; // its stable /dev/serial/by-id/... name
    int speed = 0;  // baud; 0: the link's default
    QString pool = QStringLiteral("default");
    std::optional<int> clockToleranceSeconds; // keep the modem's clock this close to the host's
    int benchAfterFailures = 3;               // jobs failed in a row before the modem is benched
    std::chrono::seconds benchFor{300};
};

struct WorkerOptions
{
    QString databaseUrl; // Queue::Open's url
    QString owner;       // this daemon run's name ("host:pid"); the worker adds its device
    std::chrono::seconds lease{30};
    std::chrono::milliseconds idlePoll{1000};     // the longest wait for work between claims
    std::chrono::milliseconds backoffBase{2000};  // ERROR: base * 2^(attempt-1) ...
    std::chrono::milliseconds backoffMax{300000}; // ... at most this
    int verdictWaitMs = 120000;                   // after the Ctrl-Z, for OK or ERROR
    std::chrono::milliseconds reopenPoll{500};    // while the device is gone
};

enum class WorkerState
{
    Starting,
    Opening,   // the port is opening or the modem is being probed
    Idle,      // open, waiting for work
    Sending,   // a job's dialogue or its verdict is under way
    Benched,   // too many failures in a row: no claims until benchedUntil
    Paused,    // open, takes no new job
    Held,      // port closed and released for someone else
    Unplugged, // the device is gone; waiting for it to return
    Stopping,
    Stopped,
};
std::string_view WorkerStateWord(WorkerState state);

struct WorkerStatus
{
    QString device;
    QString pool;
    WorkerState state = WorkerState::Starting;
    bool up = false; // the port is open and the modem answered the probe
    std::optional<qint64> currentJob;
    int reconnects = 0;
    std::uint64_t ticks = 0; // raised on every turn of the worker's loop
    QDateTime lastTick;
    int failuresInRow = 0;
    QDateTime benchedUntil;
    std::uint64_t jobsOk = 0;
    std::uint64_t jobsFailed = 0; // error or unknown
    QString lastError;
};

class Worker
{
public:
    Worker(ModemConfig modem, WorkerOptions options);
    // Stops as requestStop with the default limit would, and waits.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start();
    // Ends the worker: the dialogue under way is finished; when that takes
    // longer than limit, the modem's prompt is answered with ESC as merocli
    // does on a stop, and the job goes the way a lost claim goes. Ports and
    // locks are released. Returns at once; wait() waits for the end.
    void requestStop(std::chrono::milliseconds limit = std::chrono::seconds(30));
    void wait();

    // No new job is taken while paused; the port stays open.
    void pause();
    void resume();
    // The worker finishes its job, closes the port (its locks go with it),
    // then calls released. When ttl passes, or endHold() comes, it reopens,
    // re-identifies the device and probes.
    void hold(std::chrono::seconds ttl, std::function<void()> released);
    void endHold();

    WorkerStatus status() const;
    // Raised on every turn of the worker's loop: a watchdog sees a stuck worker.
    std::uint64_t ticks() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace mero::gateway
