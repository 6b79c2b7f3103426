#pragma once

// merod's run: the queue opened on the main thread for HTTP and the control
// socket, one worker a modem on threads of their own, the supervisor told
// the truth (ready once the queue is open and the workers started; the
// watchdog fed only while every worker's loop turns), and a stop on SIGTERM
// that lets each worker finish its dialogue and release its port.

#include "ControlSocket.h"
#include "DaemonConfig.h"
#include "HttpApi.h"
#include "Metrics.h"
#include "Worker.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace mero::gateway {

class Queue;

class Daemon : public QObject, private ControlHandler
{
public:
    explicit Daemon(DaemonConfig config, QObject* parent = nullptr);
    ~Daemon() override;

    // Opens the queue, the control socket and the listener and starts the
    // workers; false with error (and the exit status to end with) when one
    // of them cannot start.
    bool start(std::string& error, int& status);
    // Stops on SIGTERM or SIGINT: the event loop ends with 0 once every
    // worker has stopped.
    void watchSignals();

    QByteArray metrics();

private:
    QJsonObject status() override;
    QString modemNamed(const QString& device) override;
    std::string pause(const QString& device, bool paused) override;
    std::string hold(const QString& device, std::chrono::seconds ttl,
                     std::function<void()> released) override;
    void endHold(const QString& device) override;

    Worker* worker(const QString& device);
    void feedWatchdog();
    // Notes the jobs that have left the workers' hands since the last look,
    // with how long their last attempt took, for the duration histogram.
    void sampleJobs();
    void stop();

    DaemonConfig m_config;
    std::unique_ptr<Queue> m_queue;
    std::unique_ptr<ControlSocket> m_control;
    std::unique_ptr<HttpApi> m_http;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::uint64_t> m_lastTicks;
    QTimer* m_watchdog = nullptr;
    QSocketNotifier* m_signals = nullptr;
    int m_signalFd = -1;
    bool m_stopping = false;

    DurationHistogram m_durations;
    std::vector<std::optional<qint64>> m_currentJobs; // per worker, at the last look
    QTimer* m_sampler = nullptr;
};

} // namespace mero::gateway
