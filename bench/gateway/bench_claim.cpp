// The queue's claim with a million jobs queued, beside the same claim with
// ten queued, measured in the same run on each engine (a SQLite file; a
// PostgreSQL server started for the run in a scratch folder). Goal: the
// large queue's median claim at most 1.2 x the small one's.
//
// usage: bench_claim [CLAIMS]   (1000 by default)

#include "BenchClock.h"
#include "BenchRows.h"
#include "PgServer.h"
#include "Queue.h"

#include <QCoreApplication>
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
using bench::Figures;
using bench::Ms;
using bench::Of;

namespace {

JobRequest Job(int i)
{
    JobRequest r;
    r.fields = {{"to", "4917012345"}};
    r.body = "bench " + std::to_string(i);
    r.priority = i % 10;
    return r;
}

// Fills the queue with count jobs in one statement, as varied as the
// claim's index sees them: ten priorities, a spread of due times.
bool Fill(const QString& connection, bool postgres, int count)
{
    QSqlQuery q(QSqlDatabase::database(connection));
    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString rows = NumberRows(postgres, count);
    const QString sql =
        QStringLiteral("INSERT INTO jobs (kind, fields, body, pool, queue_key, priority, "
                       "max_attempts, state, created_at, updated_at, next_at) "
                       "SELECT 'sms', '{\"to\":\"1\"}', 'x', 'default', 'pool:default', n %% 10, 3, "
                       "'queued', %1 - n, %1 - n, %1 - n FROM (%2) AS rows")
            .replace(QStringLiteral("%%"), QStringLiteral("%"))
            .arg(now, rows);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "fill: %s\n", q.lastError().text().toLocal8Bit().constData());
        return false;
    }
    if (postgres)
        q.exec(QStringLiteral("ANALYZE jobs"));
    else
        q.exec(QStringLiteral("ANALYZE"));
    return true;
}

// The median and 95th percentile of claims claim calls on a queue kept at
// its size (each claimed job finished and one added, outside the timing).
Figures Claims(Queue& queue, int claims)
{
    ClaimOffer offer;
    offer.owner = QStringLiteral("bench");
    offer.device = QStringLiteral("/dev/serial/by-id/bench");
    std::vector<double> times;
    for (int i = 0; i < claims; ++i) {
        const auto start = Clock::now();
        const std::optional<Claim> claim = queue.claim(offer);
        times.push_back(Ms(Clock::now() - start));
        if (!claim) {
            std::fprintf(stderr, "no job to claim\n");
            std::exit(1);
        }
        queue.move(*claim, JobState::InDialogue);
        queue.move(*claim, JobState::Ending);
        queue.move(*claim, JobState::Submitted);
        queue.move(*claim, JobState::Ok);
        queue.add(Job(i));
    }
    return Of(times);
}

void Engine(const char* name, const QString& smallUrl, const QString& largeUrl, bool postgres, int claims)
{
    const auto small = Queue::Open(smallUrl, QStringLiteral("small"));
    const auto large = Queue::Open(largeUrl, QStringLiteral("large"));
    for (int i = 0; i < 10; ++i)
        small->add(Job(i));
    const auto fillStart = Clock::now();
    if (!Fill(QStringLiteral("large"), postgres, 1000000 - 10))
        std::exit(1);
    for (int i = 0; i < 10; ++i)
        large->add(Job(i));
    std::printf("%-10s 1 M jobs queued in %.1f s\n", name, Ms(Clock::now() - fillStart) / 1000);
    // Warm both alike, then alternate rounds so that the machine's load
    // falls on both.
    Claims(*small, 50);
    Claims(*large, 50);
    std::vector<double> smallMedians;
    std::vector<double> largeMedians;
    Figures s;
    Figures l;
    for (int round = 0; round < 5; ++round) {
        s = Claims(*small, claims / 5);
        l = Claims(*large, claims / 5);
        smallMedians.push_back(s.median);
        largeMedians.push_back(l.median);
    }
    const Figures smallAll = Of(smallMedians);
    const Figures largeAll = Of(largeMedians);
    std::printf("%-10s claim, 10 queued (anchor):   median %.3f ms (p95 of last round %.3f ms)\n", name,
                smallAll.median, s.p95);
    std::printf(
        "%-10s claim, 1 M queued:           median %.3f ms (p95 of last round %.3f ms)   %.2f x   goal <= "
        "1.20 x\n",
        name, largeAll.median, l.p95, largeAll.median / smallAll.median);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int claims = argc > 1 ? std::max(50, std::atoi(argv[1])) : 1000;
    {
        QTemporaryDir folder;
        Engine("SQLite", QStringLiteral("sqlite:") + folder.path() + QStringLiteral("/small.sqlite"),
               QStringLiteral("sqlite:") + folder.path() + QStringLiteral("/large.sqlite"), false, claims);
    }
    {
        PgServer server;
        if (!server.trouble().isEmpty()) {
            std::fprintf(stderr, "PostgreSQL: %s\n", server.trouble().toLocal8Bit().constData());
            return 1;
        }
        const QString small = server.freshDatabase();
        const QString large = server.freshDatabase();
        Engine("PostgreSQL", small, large, true, claims);
    }
    return 0;
}
