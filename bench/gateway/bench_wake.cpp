// How soon an idle worker's wait for work ends once a job is added: by
// another connection of this process, and by another process (as merocli
// queue add does), on a SQLite file and on a PostgreSQL server started for
// the run, measured from the start of the add in the same run, beside the
// add alone. Goal: the wake within 20 ms of the add, so that the SEND's
// first byte follows the pacing wait by at most that much. Then the same
// end to end on SQLite: an idle worker on the simulated modem, from the
// add's start to the SEND line at the modem, for an add in this process and
// one in another, beside the pacing wait.
//
// usage: bench_wake [ROUNDS]   (200 by default)
// (bench_wake --adder URL is the other process: one add for each line read.)

#include "BenchClock.h"
#include "PgServer.h"
#include "Queue.h"
#include "SimModem.h"
#include "Worker.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace mero::gateway;
using bench::Clock;
using bench::Figures;
using bench::Ms;
using bench::Of;

namespace {

JobRequest Job(int i)
{
    JobRequest r;
    r.fields = {{"to", "4917012345"}};
    r.body = "wake " + std::to_string(i);
    return r;
}

// steady_clock is the system's monotonic clock, the same in every process.
long long Nanos(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The other process: for each line read, one add; writes the add's start
// and end.
int Adder(const QString& url)
{
    const auto queue = Queue::Open(url, QStringLiteral("adder"));
    std::string line;
    for (int i = 0; std::getline(std::cin, line); ++i) {
        const auto start = Clock::now();
        queue->add(Job(i));
        const auto end = Clock::now();
        std::printf("%lld %lld\n", Nanos(start), Nanos(end));
        std::fflush(stdout);
    }
    return 0;
}

// An adder on its own thread and connection in this process.
class LocalAdder
{
public:
    explicit LocalAdder(const QString& url)
        : m_thread([this, url] {
              const auto queue = Queue::Open(url, QStringLiteral("local adder"));
              std::unique_lock<std::mutex> lock(m_mutex);
              for (int i = 0;; ++i) {
                  m_cv.wait(lock, [&] { return m_asked > m_done || m_stop; });
                  if (m_stop)
                      return;
                  lock.unlock();
                  const auto start = Clock::now();
                  queue->add(Job(i));
                  const auto end = Clock::now();
                  lock.lock();
                  m_start = start;
                  m_end = end;
                  ++m_done;
                  m_cv.notify_all();
              }
          })
    {
    }
    ~LocalAdder()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void ask()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_asked;
        m_cv.notify_all();
    }
    // The start and end of the add asked last, once it is done.
    std::pair<Clock::time_point, Clock::time_point> done()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_done == m_asked; });
        return {m_start, m_end};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_asked = 0;
    int m_done = 0;
    bool m_stop = false;
    Clock::time_point m_start;
    Clock::time_point m_end;
    std::thread m_thread;
};

void Drain(Queue& waiter)
{
    while (waiter.waitForWork(std::chrono::milliseconds(20))) {
    }
}

bool Engine(const char* name, const QString& url, int rounds)
{
    const auto waiter = Queue::Open(url, QStringLiteral("waiter"));
    waiter->waitForWork(std::chrono::milliseconds(0));
    LocalAdder local(url);
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--adder"), url});
    if (!other.waitForStarted()) {
        std::fprintf(stderr, "%s: the adding process did not start\n", name);
        return false;
    }
    std::vector<double> adds;
    std::vector<double> localWakes;
    std::vector<double> otherWakes;
    std::vector<double> localAfter; // wake less the add's end: its commit left out
    std::vector<double> otherAfter;
    int missed = 0;
    constexpr auto kLongest = std::chrono::seconds(5);
    for (int round = 0; round < rounds; ++round) {
        // Alternated, so that the machine's load falls on both alike.
        Drain(*waiter);
        local.ask();
        const bool localWoken = waiter->waitForWork(kLongest);
        const auto localAt = Clock::now();
        const auto [localStart, localEnd] = local.done();
        if (localWoken) {
            localWakes.push_back(Ms(localAt - localStart));
            localAfter.push_back(Ms(localAt - localEnd));
        } else
            ++missed;
        adds.push_back(Ms(localEnd - localStart));

        Drain(*waiter);
        other.write("add\n");
        other.waitForBytesWritten(5000);
        const bool otherWoken = waiter->waitForWork(kLongest);
        const auto otherAt = Clock::now();
        while (!other.canReadLine())
            if (!other.waitForReadyRead(5000)) {
                std::fprintf(stderr, "%s: the adding process did not answer\n", name);
                return false;
            }
        const QList<QByteArray> times = other.readLine().trimmed().split(' ');
        const long long start = times.value(0).toLongLong();
        const long long end = times.value(1).toLongLong();
        if (otherWoken) {
            otherWakes.push_back(double(Nanos(otherAt) - start) / 1e6);
            otherAfter.push_back(double(Nanos(otherAt) - end) / 1e6);
        } else
            ++missed;
        adds.push_back(double(end - start) / 1e6);
    }
    other.closeWriteChannel();
    other.waitForFinished(5000);
    if (localWakes.empty() || otherWakes.empty()) {
        std::fprintf(stderr, "%s: no wait was woken\n", name);
        return false;
    }
    const Figures add = Of(adds);
    const Figures l = Of(localWakes);
    const Figures o = Of(otherWakes);
    std::printf("%-10s add alone (anchor):               median %7.3f ms   p95 %7.3f ms\n", name, add.median,
                add.p95);
    std::printf("%-10s wake, add in this process:        median %7.3f ms   p95 %7.3f ms   (after the add's "
                "return: median %.3f ms)\n",
                name, l.median, l.p95, Of(localAfter).median);
    std::printf("%-10s wake, add in another process:     median %7.3f ms   p95 %7.3f ms   (after the add's "
                "return: median %.3f ms)   goal <= 20 ms; waits not woken within 5 s: %d of %d\n",
                name, o.median, o.p95, Of(otherAfter).median, missed, 2 * rounds);
    return true;
}

bool SendLatency(const QString& url, int rounds)
{
    QTemporaryDir devices;
    const QString byId = devices.path() + QStringLiteral("/usb-Vorn_Message_Modem_B1-if00-port0");
    mero::sim::SimModem modem(byId.toStdString());
    modem.start();
    ModemConfig config;
    config.device = byId;
    WorkerOptions options;
    options.databaseUrl = url;
    options.owner = QStringLiteral("bench:1");
    Worker worker(config, options);
    worker.start();
    LocalAdder local(url);
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--adder"), url});
    if (!other.waitForStarted()) {
        std::fprintf(stderr, "the adding process did not start\n");
        return false;
    }
    auto sends = [&] {
        std::vector<Clock::time_point> at;
        for (const mero::sim::Received& item : modem.received())
            if (item.bytes.find("SEND") != std::string::npos)
                at.push_back(item.at);
        return at;
    };
    // Idle for a while between messages, so that each add finds the
    // worker waiting.
    auto idle = [&] {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (worker.status().state != WorkerState::Idle && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return worker.status().state == WorkerState::Idle;
    };
    auto sendAfter = [&](std::size_t before) -> std::optional<Clock::time_point> {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            const std::vector<Clock::time_point> at = sends();
            if (at.size() > before)
                return at[before];
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::nullopt;
    };
    std::vector<double> localSends;
    std::vector<double> otherSends;
    for (int round = 0; round < rounds; ++round) {
        if (!idle()) {
            std::fprintf(stderr, "the worker is not idle: %s\n",
                         std::string(WorkerStateWord(worker.status().state)).c_str());
            return false;
        }
        std::size_t before = sends().size();
        local.ask();
        const auto localStart = local.done().first;
        const std::optional<Clock::time_point> localAt = sendAfter(before);
        if (!localAt) {
            std::fprintf(stderr, "no SEND came\n");
            return false;
        }
        localSends.push_back(Ms(*localAt - localStart));

        if (!idle())
            return false;
        before = sends().size();
        other.write("add\n");
        other.waitForBytesWritten(5000);
        while (!other.canReadLine())
            if (!other.waitForReadyRead(5000))
                return false;
        const long long start = other.readLine().trimmed().split(' ').value(0).toLongLong();
        const std::optional<Clock::time_point> otherAt = sendAfter(before);
        if (!otherAt) {
            std::fprintf(stderr, "no SEND came\n");
            return false;
        }
        otherSends.push_back(double(Nanos(*otherAt) - start) / 1e6);
    }
    other.closeWriteChannel();
    other.waitForFinished(5000);
    worker.requestStop(std::chrono::seconds(5));
    worker.wait();
    const Figures l = Of(localSends);
    const Figures o = Of(otherSends);
    std::printf(
        "SQLite     idle worker, add -> SEND at the modem, add in this process:    median %7.3f ms   p95 "
        "%7.3f ms\n",
        l.median, l.p95);
    std::printf(
        "SQLite     idle worker, add -> SEND at the modem, add in another process: median %7.3f ms   p95 "
        "%7.3f ms   goal <= 86.4 ms pacing + 20 ms = 106.4 ms\n",
        o.median, o.p95);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--adder")
        return Adder(QString::fromLocal8Bit(argv[2]));
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    std::printf("(wakes measured from the start of the add, its commit included)\n");
    bool fine = true;
    {
        QTemporaryDir folder;
        fine &= Engine("SQLite", QStringLiteral("sqlite:") + folder.path() + QStringLiteral("/wake.sqlite"),
                       rounds);
        fine &= SendLatency(QStringLiteral("sqlite:") + folder.path() + QStringLiteral("/send.sqlite"),
                            std::max(10, rounds / 10));
    }
    {
        PgServer server;
        if (!server.trouble().isEmpty()) {
            std::fprintf(stderr, "PostgreSQL: %s\n", server.trouble().toLocal8Bit().constData());
            return 1;
        }
        fine &= Engine("PostgreSQL", server.freshDatabase(), rounds);
    }
    return fine ? 0 : 1;
}
