// What GET /metrics asks of the queue with a million jobs in it: the counts
// by kind and state and the oldest queued job (Queue::counts), beside
// reading every job to count them (Queue::list), measured in the same run on
// each engine (a SQLite file; a PostgreSQL server started for the run in a
// scratch folder). Each figure: the time of one call and how much the
// process's peak memory grew during it.
//
// usage: bench_counts [JOBS]   (1000000 by default)

#include "BenchClock.h"
#include "BenchRows.h"
#include "PgServer.h"
#include "Queue.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace mero::gateway;
using bench::Clock;
using bench::Ms;

namespace {

// The process's peak resident memory so far, in MB.
double PeakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Sets the peak back to the memory in use now (Linux: clear_refs 5).
void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// count jobs in one statement: nine in ten queued, the rest ended, of three kinds.
bool Fill(const QString& connection, bool postgres, int count)
{
    QSqlQuery q(QSqlDatabase::database(connection));
    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString rows = NumberRows(postgres, count);
    const QString sql =
        QStringLiteral(
            "INSERT INTO jobs (kind, fields, body, pool, queue_key, priority, max_attempts, state, "
            "created_at, updated_at, next_at) "
            "SELECT CASE n %% 3 WHEN 0 THEN 'sms' WHEN 1 THEN 'fax' ELSE 'email' END, "
            "'{\"to\":\"4917012345\"}', 'a message of a usual length, some sixty characters long', "
            "'default', 'pool:default', 0, 3, CASE WHEN n %% 10 = 0 THEN 'ok' ELSE 'queued' END, "
            "%1 - n, %1 - n, %1 - n FROM (%2) AS rows")
            .replace(QStringLiteral("%%"), QStringLiteral("%"))
            .arg(now, rows);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "fill: %s\n", q.lastError().text().toLocal8Bit().constData());
        return false;
    }
    q.exec(postgres ? QStringLiteral("VACUUM ANALYZE jobs") : QStringLiteral("ANALYZE"));
    return true;
}

void Engine(const char* name, const QString& url, bool postgres, int jobs)
{
    const auto queue = Queue::Open(url, QStringLiteral("bench"));
    const auto fillStart = Clock::now();
    if (!Fill(QStringLiteral("bench"), postgres, jobs))
        std::exit(1);
    std::printf("%-10s %d jobs in the queue in %.1f s\n", name, jobs, Ms(Clock::now() - fillStart) / 1000);

    queue->counts(); // warm
    ResetPeak();
    const double beforeCounts = PeakMb();
    std::vector<double> times;
    qint64 counted = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const QueueCounts counts = queue->counts();
        times.push_back(Ms(Clock::now() - start));
        counted = 0;
        for (const auto& entry : counts.jobs)
            counted += entry.second;
    }
    std::sort(times.begin(), times.end());
    const double countsGrowth = PeakMb() - beforeCounts;

    ResetPeak();
    const double beforeList = PeakMb();
    const auto start = Clock::now();
    const std::size_t listed = queue->list(std::nullopt, 0).size();
    const double listMs = Ms(Clock::now() - start);
    const double listGrowth = PeakMb() - beforeList;

    std::printf("%-10s list every job (anchor): %9.1f ms, peak memory +%.1f MB (%zu jobs)\n", name, listMs,
                listGrowth, listed);
    std::printf(
        "%-10s counts(), median of 5:   %9.1f ms, peak memory +%.1f MB (%lld jobs)   %.3f x the time\n", name,
        times[times.size() / 2], countsGrowth, static_cast<long long>(counted),
        times[times.size() / 2] / listMs);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int jobs = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1000000;
    {
        QTemporaryDir folder;
        Engine("SQLite", QStringLiteral("sqlite:") + folder.path() + QStringLiteral("/queue.sqlite"), false,
               jobs);
    }
    {
        PgServer server;
        if (!server.trouble().isEmpty()) {
            std::fprintf(stderr, "PostgreSQL: %s\n", server.trouble().toLocal8Bit().constData());
            return 1;
        }
        Engine("PostgreSQL", server.freshDatabase(), true, jobs);
    }
    return 0;
}
