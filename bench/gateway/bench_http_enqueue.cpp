// How many jobs a second POST /v1/messages takes from 16 clients at once
// (wrk, keep-alive connections, each waiting for its answer before the next
// request), on a SQLite file and on a PostgreSQL server started for the run,
// beside the queue's own add, one job after the other on one thread, in the
// same run. Every answer is given only after its job is committed; the jobs
// that come while a commit is under way share the next one. Goal: 2,000
// jobs a second on each engine.
//
// usage: bench_http_enqueue [SECONDS]   (5 by default; wrk must be on PATH)

#include "BenchClock.h"
#include "HttpApi.h"
#include "PgServer.h"
#include "Queue.h"
#include "RequestCheck.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mero::gateway;
using bench::Clock;
using bench::Ms;

namespace {

const QByteArray kToken = "bench-token";
constexpr int kClients = 16;
constexpr int kAnchorAdds = 2000;

JobRequest Job(int i)
{
    JobRequest r;
    r.fields = {{"to", "491701234567"}};
    r.body = "anchor " + std::to_string(i);
    return r;
}

// Jobs a second of add() alone, one after the other.
double AnchorRate(Queue& queue)
{
    const auto start = Clock::now();
    for (int i = 0; i < kAnchorAdds; ++i)
        queue.add(Job(i));
    return kAnchorAdds / (Ms(Clock::now() - start) / 1000.0);
}

struct HttpFigures
{
    double jobsPerSecond = 0;
    qint64 jobs = 0;
    QString failures; // what went wrong, empty when nothing did
};

HttpFigures HttpRate(Queue& queue, const QString& script, int seconds)
{
    HttpFigures figures;
    HttpApi::Sources sources;
    sources.metrics = [] { return QByteArray(); };
    sources.health = [](QJsonObject&) { return true; };
    HttpApi api(queue, kToken, JobDefaults{}, JobRequestCheck(), sources);
    std::string error;
    if (!api.listen(QHostAddress::LocalHost, 0, error)) {
        figures.failures = QString::fromStdString(error);
        return figures;
    }
    const qint64 before = queue.counts().inState(JobState::Queued);
    QProcess wrk;
    QEventLoop loop;
    QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&wrk, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t4"), QStringLiteral("-c%1").arg(kClients),
                                      QStringLiteral("-d%1s").arg(seconds), QStringLiteral("-s"), script,
                                      QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(api.port())});
    loop.exec();
    const QString out = QString::fromLocal8Bit(wrk.readAllStandardOutput());
    if (wrk.exitStatus() != QProcess::NormalExit || wrk.exitCode() != 0) {
        figures.failures = QStringLiteral("wrk: ") + wrk.errorString() + QLatin1Char(' ') +
                           QString::fromLocal8Bit(wrk.readAllStandardError());
        return figures;
    }
    const QRegularExpressionMatch rate =
        QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const QRegularExpressionMatch refused =
        QRegularExpression(QStringLiteral("Non-2xx or 3xx responses:\\s+(\\d+)")).match(out);
    if (refused.hasMatch())
        figures.failures = refused.captured(1) + QStringLiteral(" answers were not 202");
    figures.jobs = queue.counts().inState(JobState::Queued) - before;
    // wrk's rate counts answers; every answer was a 202 unless told above,
    // and the queue's own count says how many jobs they made.
    figures.jobsPerSecond = rate.hasMatch() ? rate.captured(1).toDouble() : 0;
    return figures;
}

void Run(const char* engine, const QString& url, const QString& script, int seconds)
{
    const std::unique_ptr<Queue> queue = Queue::Open(url, QStringLiteral("bench-http"));
    const double anchor = AnchorRate(*queue);
    const HttpFigures http = HttpRate(*queue, script, seconds);
    std::printf(
        "%-10s POST /v1/messages, %d clients: %8.0f jobs/s (%lld jobs)   anchor add() one thread: %6.0f "
        "jobs/s   goal >= 2000 jobs/s%s%s\n",
        engine, kClients, http.jobsPerSecond, static_cast<long long>(http.jobs), anchor,
        http.failures.isEmpty() ? "" : "   TROUBLE: ", qPrintable(http.failures));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "bench_http_enqueue: wrk is not on PATH\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("post.lua"));
    QFile lua(script);
    if (!lua.open(QIODevice::WriteOnly))
        return 1;
    lua.write("wrk.method = \"POST\"\n"
              "wrk.body = '{\"kind\":\"sms\",\"to\":\"491701234567\",\"text\":\"bench\"}'\n"
              "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
              "wrk.headers[\"Authorization\"] = \"Bearer " +
              kToken + "\"\n");
    lua.close();

    Run("sqlite", QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("queue.sqlite")), script, seconds);
    PgServer server;
    if (!server.trouble().isEmpty()) {
        std::fprintf(stderr, "bench_http_enqueue: no PostgreSQL server: %s\n", qPrintable(server.trouble()));
        return 1;
    }
    Run("postgresql", server.freshDatabase(), script, seconds);
    return 0;
}
