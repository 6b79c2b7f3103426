// merod's figures against simulated modems that give their verdict at once,
// each printed beside its anchor measured in the same run:
//  - messages per minute through one modem (one-line SMS) beside the wire's
//    limit: two paced lines (86.4 ms each) and the verdict's round trip, as
//    measured on a bare terminal (goal: at least 0.95 x); and one
//    "merocli send" per message for contrast;
//  - messages per minute through 1, 4 and 16 modems of one merod beside one
//    modem's (goal: at least 15 x at 16);
//  - a job's enqueue to its SEND line's first byte on an idle modem, over
//    HTTP and through "merocli queue add", beside the pacing wait
//    (goal: at most 86.4 ms + 20 ms);
//  - jobs per second that 16 HTTP clients (wrk) enqueue, on SQLite and on
//    PostgreSQL, beside the queue's own add in one thread (goal: 2,000/s);
//  - merod's resident memory with 16 modems and 1,000,000 queued jobs
//    beside the same with an empty queue (goal: at most 50 MB).
//
// usage: bench_gateway [--quick] [--only throughput|latency|http|memory]
//   --quick: fewer jobs, for a smoke run; --only: one part of the figures

#include "BenchClock.h"
#include "GatewayRig.h"
#include "PgServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using bench::Clock;
using bench::Ms;
using mero::sim::SimModem;

namespace {

constexpr double kPacingMs = 86.4;
bool g_quick = false;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qint64 WallUs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

quint16 FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The daemons started so far, ended by a failing run that exits at once.
std::vector<qint64> g_daemons;

[[noreturn]] void Fail(const QString& why)
{
    std::fprintf(stderr, "bench_gateway: %s\n", qPrintable(why));
    for (const qint64 pid : g_daemons)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    std::exit(1);
}

// The verdict's round trip on a bare terminal: Ctrl-Z written to OK read,
// the median of 20.
double VerdictRoundTripMs()
{
    SimModem modem;
    modem.start();
    const int fd = ::open(modem.devicePath().c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    auto exchange = [fd](const std::string& bytes, const std::string& end) {
        [[maybe_unused]] const ssize_t w = ::write(fd, bytes.data(), bytes.size());
        std::string got;
        while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 5000) != 1)
                Fail(QStringLiteral("the bare terminal does not answer"));
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                Fail(QStringLiteral("the bare terminal hung up"));
            got.append(buffer, std::size_t(n));
        }
    };
    exchange("AT+VORN=2\r", "OK\r\n");
    std::vector<double> trips;
    for (int i = 0; i < 20; ++i) {
        exchange("AT+T SEND=\"SMS; To:01701234567\"\r", "> ");
        exchange("one line\r", "> ");
        const auto start = Clock::now();
        exchange("\x1a", "OK\r\n");
        trips.push_back(Ms(Clock::now() - start));
    }
    ::close(fd);
    return Median(trips);
}

// Modems with a shared record file, and one merod over them.
struct Fleet
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<SimModem>> modems;
    QStringList links;
    std::unique_ptr<rig::Merod> merod;
    QString url;

    Fleet(int count, const QString& database, const QStringList& extra = {})
    {
        url = database.isEmpty() ? QStringLiteral("sqlite:") + dir.filePath("queue.sqlite") : database;
        for (int i = 0; i < count; ++i) {
            links << dir.filePath(QStringLiteral("modem%1").arg(i));
            modems.push_back(std::make_unique<SimModem>(links.back().toStdString()));
            modems.back()->setRecordFile(record().toStdString());
            modems.back()->setRecording(false);
            modems.back()->start();
        }
        merod = std::make_unique<rig::Merod>(dir.filePath("merod"), links, url, extra);
    }
    QString record() const { return dir.filePath("record.jsonl"); }
    void start()
    {
        QString why;
        const bool up = merod->start(&why, 120000);
        g_daemons.push_back(merod->pid());
        if (!up)
            Fail(why);
    }
};

// Messages per minute in the steady run: from the first end byte to the
// last, over the messages between them.
double PerMinute(const std::vector<rig::Recorded>& records)
{
    if (records.size() < 2)
        return 0;
    qint64 first = records.front().endAtUs;
    qint64 last = first;
    for (const rig::Recorded& r : records) {
        first = std::min(first, r.endAtUs);
        last = std::max(last, r.endAtUs);
    }
    return last > first ? double(records.size() - 1) * 60e6 / double(last - first) : 0;
}

// Through count modems of one merod: jobs per minute, all modems together.
double Throughput(int count, int jobsPerModem)
{
    Fleet fleet(count, {});
    fleet.start();
    const auto queue = mero::gateway::Queue::Open(fleet.url, QStringLiteral("bench"));
    const int jobs = count * jobsPerModem;
    for (int i = 0; i < jobs; ++i)
        queue->add(rig::Sms("bench " + std::to_string(i)));
    if (!rig::WaitFor([&] { return int(rig::ReadRecord(fleet.record()).size()) >= jobs; }, 1800000, 100))
        Fail(QStringLiteral("the jobs were not all sent: ") + fleet.merod->errors());
    return PerMinute(rig::ReadRecord(fleet.record()));
}

// One "merocli send" per message, one after the other: messages per minute.
double MerocliLoop(int messages)
{
    QTemporaryDir dir;
    SimModem modem(dir.filePath("modem").toStdString());
    modem.setRecording(false);
    modem.start();
    QDir().mkpath(dir.filePath("locks"));
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i) {
        QProcess process;
        process.setProcessEnvironment(rig::ChildEnvironment(dir.filePath("locks")));
        process.start(QStringLiteral(MERO_MEROCLI),
                      {"--device", dir.filePath("modem"), "send", "sms", "--to", "01701234567", "--text",
                       QStringLiteral("loop %1").arg(i)});
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            Fail(QStringLiteral("merocli send failed: ") +
                 QString::fromLocal8Bit(process.readAllStandardError()));
    }
    return messages * 60000.0 / Ms(Clock::now() - start);
}

// Enqueue to the SEND line's first byte on an idle modem, the median of
// runs, for a way of enqueueing.
double EnqueueToSendMs(const std::function<void(const QString& text)>& enqueue, Fleet& fleet, int runs)
{
    std::vector<double> latencies;
    for (int i = 0; i < runs; ++i) {
        QTest::qWait(300); // idle: the pacing of the last line has passed
        const std::size_t before = rig::ReadRecord(fleet.record()).size();
        const qint64 start = WallUs();
        enqueue(QStringLiteral("latency %1").arg(i));
        // A job not sent within 10 s is a fault of its own: the figure says so.
        if (!rig::WaitFor([&] { return rig::ReadRecord(fleet.record()).size() > before; }, 10000, 1))
            return std::numeric_limits<double>::quiet_NaN();
        latencies.push_back(double(rig::ReadRecord(fleet.record()).back().sendAtUs - start) / 1000.0);
    }
    return Median(latencies);
}

QString WriteToken(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("bench-token\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

bool Post(QNetworkAccessManager& network, const QUrl& url, const QByteArray& body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer bench-token");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = network.post(request, body);
    rig::WaitFor([reply] { return reply->isFinished(); }, 30000, 1);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status == 202;
}

// The queue's own add, one thread, for a second: jobs per second.
double QueueAddRate(const QString& url)
{
    const auto queue = mero::gateway::Queue::Open(url, QStringLiteral("add-rate"));
    int added = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < 1s) {
        queue->add(rig::Sms("direct " + std::to_string(added)));
        ++added;
    }
    return added * 1000.0 / Ms(Clock::now() - start);
}

// wrk with 16 connections posting one SMS each request, for seconds: jobs per second.
double WrkRate(const QString& database, int seconds)
{
    Fleet fleet(1, database);
    const quint16 port = FreePort();
    fleet.merod =
        std::make_unique<rig::Merod>(fleet.dir.filePath("merod"), fleet.links, fleet.url,
                                     QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port),
                                                 "--token-file", WriteToken(fleet.dir.filePath("token"))});
    fleet.start();
    const QString script = fleet.dir.filePath("post.lua");
    QFile lua(script);
    lua.open(QIODevice::WriteOnly);
    lua.write(
        "wrk.method = \"POST\"\n"
        "wrk.body = '{\"kind\":\"sms\",\"to\":\"01701234567\",\"text\":\"from wrk\"}'\n"
        "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
        "wrk.headers[\"Authorization\"] = \"Bearer bench-token\"\n"
        "done = function(summary, latency, requests)\n"
        "  io.write(string.format(\"errors %d %d %d\\n\", summary.errors.status, summary.errors.connect,"
        " summary.errors.timeout))\n"
        "end\n");
    lua.close();
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {"-t4", "-c16", QStringLiteral("-d%1s").arg(seconds), "-s", script,
                                      QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(port)});
    if (!wrk.waitForFinished(seconds * 1000 + 60000) || wrk.exitCode() != 0)
        Fail(QStringLiteral("wrk failed (is it installed? scripts/setup-debian.sh --tests): ") +
             QString::fromLocal8Bit(wrk.readAllStandardError()));
    const QString out = QString::fromLocal8Bit(wrk.readAllStandardOutput());
    const auto rate = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const auto errors = QRegularExpression(QStringLiteral("errors (\\d+) (\\d+) (\\d+)")).match(out);
    if (!rate.hasMatch() || !errors.hasMatch() || errors.captured(1) != "0" || errors.captured(2) != "0" ||
        errors.captured(3) != "0")
        Fail(QStringLiteral("wrk saw errors: ") + out);
    return rate.captured(1).toDouble();
}

// merod's resident memory after it is up and has settled, in MB.
double ResidentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

double MemoryWith(int queued)
{
    Fleet fleet(16, {});
    {
        // The schema comes from the queue itself; the rows are copies of one
        // job it added, made by SQLite in one statement.
        const auto queue = mero::gateway::Queue::Open(fleet.url, QStringLiteral("fill"));
        if (queued > 0)
            queue->add(rig::Sms("memory"));
    }
    if (queued > 1) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill-rows"));
        db.setDatabaseName(fleet.dir.filePath("queue.sqlite"));
        if (!db.open())
            Fail(db.lastError().text());
        QSqlQuery q(db);
        const QString columns =
            QStringLiteral("kind, fields, subject, body, pool, device, queue_key, priority, "
                           "not_before, expires_at, max_attempts, state, created_at, "
                           "updated_at, next_at");
        if (!q.exec(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO jobs (%2) SELECT %2 FROM n, (SELECT %2 FROM jobs LIMIT 1)")
                    .arg(queued - 1)
                    .arg(columns)))
            Fail(q.lastError().text());
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill-rows"));
    fleet.start();
    QTest::qWait(5000);
    return ResidentMb(fleet.merod->pid());
}

void Row(const char* what, double figure, const char* unit, const char* anchorName, double anchor,
         const QString& goal)
{
    if (std::isnan(figure)) {
        std::printf("%-52s %10s %-8s  %-28s %10.1f   %s\n", what, "NOT SENT", "", anchorName, anchor,
                    "a job was not sent within 10 s");
        std::fflush(stdout);
        return;
    }
    std::printf("%-52s %10.1f %-8s  %-28s %10.1f   %s\n", what, figure, unit, anchorName, anchor,
                qPrintable(goal));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_quick = app.arguments().contains(QStringLiteral("--quick"));
    const int perModem = g_quick ? 20 : 150;

    std::printf("%-52s %10s %-8s  %-28s %10s   %s\n", "figure", "value", "unit", "anchor", "value", "goal");
    const auto wanted = [&app](const char* part) {
        const qsizetype at = app.arguments().indexOf(QStringLiteral("--only"));
        return at < 0 || app.arguments().value(at + 1) == QLatin1String(part);
    };
    if (wanted("throughput")) {
        const double trip = VerdictRoundTripMs();
        const double limit = 60000.0 / (2 * kPacingMs + trip);
        const double one = Throughput(1, perModem);
        Row("messages/min, 1 modem", one, "msg/min", "wire limit (2x86.4ms+verdict)", limit,
            QStringLiteral("%1 x, goal >= 0.95 x").arg(one / limit, 0, 'f', 3));
        const double loop = MerocliLoop(g_quick ? 3 : 10);
        Row("messages/min, one merocli send each", loop, "msg/min", "wire limit", limit,
            QStringLiteral("%1 x, for contrast").arg(loop / limit, 0, 'f', 3));
        for (int count : {4, 16}) {
            const double many = Throughput(count, perModem);
            Row(qPrintable(QStringLiteral("messages/min, %1 modems").arg(count)), many, "msg/min", "1 modem",
                one,
                QStringLiteral("%1 x%2").arg(many / one, 0, 'f', 2).arg(count == 16 ? ", goal >= 15 x" : ""));
        }
    }
    if (wanted("latency")) {
        const int runs = g_quick ? 3 : 15;
        for (const char* engine : {"SQLite", "PostgreSQL"}) {
            std::unique_ptr<PgServer> server;
            QString database;
            if (QLatin1String(engine) == QLatin1String("PostgreSQL")) {
                server = std::make_unique<PgServer>();
                if (!server->trouble().isEmpty())
                    Fail(server->trouble());
                database = rig::DaemonUrl(server->freshDatabase());
            }
            {
                // merocli queue add first, on a merod that has had no other job.
                Fleet fleet(1, database);
                fleet.start();
                const double cli = EnqueueToSendMs(
                    [&](const QString& text) {
                        QProcess process;
                        process.start(QStringLiteral(MERO_MEROCLI),
                                      {"queue", "add", "sms", "--database", fleet.url, "--to", "01701234567",
                                       "--text", text});
                        if (!process.waitForFinished(30000) || process.exitCode() != 0)
                            Fail(QStringLiteral("merocli queue add failed: ") +
                                 QString::fromLocal8Bit(process.readAllStandardError()));
                    },
                    fleet, runs);
                Row(qPrintable(QStringLiteral("enqueue -> SEND first byte, merocli (%1)").arg(engine)), cli,
                    "ms", "pacing wait", kPacingMs, QStringLiteral("goal <= %1 ms").arg(kPacingMs + 20));
            }
            Fleet fleet(1, database.isEmpty() ? database : rig::DaemonUrl(server->freshDatabase()));
            const quint16 port = FreePort();
            fleet.merod = std::make_unique<rig::Merod>(
                fleet.dir.filePath("merod"), fleet.links, fleet.url,
                QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--token-file",
                            WriteToken(fleet.dir.filePath("token"))});
            fleet.start();
            QNetworkAccessManager network;
            const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(port));
            const double http = EnqueueToSendMs(
                [&](const QString& text) {
                    if (!Post(network, url,
                              QStringLiteral(R"({"kind":"sms","to":"01701234567","text":"%1"})")
                                  .arg(text)
                                  .toUtf8()))
                        Fail(QStringLiteral("POST refused"));
                },
                fleet, runs);
            Row(qPrintable(QStringLiteral("enqueue -> SEND first byte, HTTP (%1)").arg(engine)), http, "ms",
                "pacing wait", kPacingMs, QStringLiteral("goal <= %1 ms").arg(kPacingMs + 20));
        }
    }
    if (wanted("http")) {
        const int seconds = g_quick ? 3 : 10;
        {
            QTemporaryDir dir;
            const QString url = QStringLiteral("sqlite:") + dir.filePath("direct.sqlite");
            const double anchor = QueueAddRate(url);
            const double rate = WrkRate({}, seconds);
            Row("HTTP enqueue, 16 clients, SQLite", rate, "jobs/s", "queue add, 1 thread", anchor,
                QStringLiteral("goal >= 2000"));
        }
        {
            PgServer server;
            if (!server.trouble().isEmpty())
                Fail(server.trouble());
            const double anchor = QueueAddRate(server.freshDatabase());
            const double rate = WrkRate(server.freshDatabase(), seconds);
            Row("HTTP enqueue, 16 clients, PostgreSQL", rate, "jobs/s", "queue add, 1 thread", anchor,
                QStringLiteral("goal >= 2000"));
        }
    }
    if (wanted("memory")) {
        const double empty = MemoryWith(0);
        const int queued = g_quick ? 100000 : 1000000;
        const double full = MemoryWith(queued);
        Row(qPrintable(QStringLiteral("merod RSS, 16 modems, %1 queued").arg(queued)), full, "MB",
            "16 modems, empty queue", empty, QStringLiteral("goal <= 50 MB"));
    }
    return 0;
}
