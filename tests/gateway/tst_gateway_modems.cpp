// merod's modems in trouble and its senders over HTTP, end to end: a modem
// unplugged in the middle of the queue and plugged back in under another
// terminal number, a modem that fails every job benched while the other of
// its pool sends its jobs, a job that always fails beside good ones, SIGTERM
// in the middle of a dialogue, and jobs posted over HTTP.

#include "GatewayRig.h"
#include "QueueFixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace std::chrono_literals;
using mero::gateway::JobKind;
using mero::gateway::JobState;
using mero::sim::Received;
using mero::sim::SimModem;
using mero::sim::Verdict;

namespace {

// A TCP port free now on the loopback.
quint16 FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString WriteToken(const QString& path, const QByteArray& token)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(token + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

struct HttpAnswer
{
    int status = 0;
    QJsonObject body;
    QByteArray raw;
};

HttpAnswer Http(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
                const QByteArray& token, const QByteArray& body = {}, const QByteArray& idempotencyKey = {})
{
    QNetworkRequest request(url);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    if (!idempotencyKey.isEmpty())
        request.setRawHeader("Idempotency-Key", idempotencyKey);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    rig::WaitFor([reply] { return reply->isFinished(); }, 30000);
    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.raw = reply->readAll();
    answer.body = QJsonDocument::fromJson(answer.raw).object();
    reply->deleteLater();
    return answer;
}

} // namespace

class GatewayModemsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unplugMidQueue_data();
    void unplugMidQueue();
    void benchedModemsJobsGoToTheOther_data() { engineRows(); }
    void benchedModemsJobsGoToTheOther();
    void alwaysFailingJobBesideGoodOnes_data() { engineRows(); }
    void alwaysFailingJobBesideGoodOnes();
    void sigtermMidDialogue_data();
    void sigtermMidDialogue();
    void http_data() { engineRows(); }
    void http();
    void merocliQueueAddWhileMerodRuns_data() { engineRows(); }
    void merocliQueueAddWhileMerodRuns();

private:
    static void engineRows()
    {
        QueueEngines::addColumn();
        QueueEngines::addRows();
    }
    QueueEngines m_engines;
};

void GatewayModemsTest::unplugMidQueue_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("afterCtrlZ");
    for (const char* engine : {"sqlite", "postgres"}) {
        QTest::newRow((std::string(engine) + " in the dialogue").c_str())
            << QString::fromLatin1(engine) << false;
        QTest::newRow((std::string(engine) + " waiting for the verdict").c_str())
            << QString::fromLatin1(engine) << true;
    }
}

// The modem is pulled out in the middle of a job, as one of its text lines
// arrives or as its Ctrl-Z does, and comes back 1.5 s later on another
// terminal under the same link: merod notices, reopens the same device and
// goes on with the queue. Every job is sent exactly once: the one cut off
// before its Ctrl-Z again after the return, the one whose verdict was lost
// never again (it is unknown).
void GatewayModemsTest::unplugMidQueue()
{
    QFETCH(bool, afterCtrlZ);
    FRESH_QUEUE(m_engines, url);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("by-id-modem");
    const QString record = dir.filePath("record.jsonl");
    SimModem modem(link.toStdString());
    modem.setRecordFile(record.toStdString());
    modem.setVerdict(Verdict::Ok, 300ms);
    std::atomic<bool> unplugged{false};
    std::string last; // the modem's thread only
    modem.setReceivedHandler([&](const Received& item) {
        const bool hit = afterCtrlZ ? item.control && item.bytes == "\x1a" && last == "job 5"
                                    : !item.control && item.bytes == "job 5";
        if (!unplugged && hit) {
            unplugged = true;
            modem.unplug(1500ms);
        }
        if (!item.control)
            last = item.bytes;
    });
    modem.start();
    const std::string firstSlave = modem.slavePath();

    rig::Merod merod(dir.filePath("merod"), {link}, url);
    QString why;
    QVERIFY2(merod.start(&why), qPrintable(why));
    const auto queue = mero::gateway::Queue::Open(url, QStringLiteral("unplug"));
    std::vector<qint64> ids;
    constexpr int kJobs = 10;
    for (int i = 0; i < kJobs; ++i)
        ids.push_back(queue->add(rig::Sms("job " + std::to_string(i))).id);
    for (int i = 0; i < kJobs; ++i) {
        const JobState expected = afterCtrlZ && i == 5 ? JobState::Unknown : JobState::Ok;
        QCOMPARE(rig::WaitFinal(*queue, ids[std::size_t(i)], 120000), std::optional<JobState>(expected));
    }

    QVERIFY(unplugged);
    QCOMPARE(modem.returns(), 1u);
    QVERIFY(modem.slavePath() != firstSlave);
    const auto counts = rig::SentCounts(rig::ReadRecord(record));
    for (int i = 0; i < kJobs; ++i)
        QCOMPARE(counts.at("job " + QByteArray::number(i)), 1);
    const QJsonObject status = merod.modems().at(0).toObject();
    QVERIFY2(status.value("reconnects").toInt() >= 1, QJsonDocument(status).toJson().constData());
    QCOMPARE(status.value("up").toBool(), true);
}

// Two modems of one pool, one answering ERROR to every message: after three
// failures in a row it is benched and takes no job while the other sends
// them all, the failed ones on their retry.
void GatewayModemsTest::benchedModemsJobsGoToTheOther()
{
    FRESH_QUEUE(m_engines, url);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimModem failing(dir.filePath("failing").toStdString());
    failing.setRecordFile(dir.filePath("failing.jsonl").toStdString());
    failing.setVerdict(Verdict::Error);
    failing.start();
    SimModem good(dir.filePath("good").toStdString());
    good.setRecordFile(dir.filePath("good.jsonl").toStdString());
    good.start();

    rig::Merod merod(dir.filePath("merod"), {dir.filePath("failing"), dir.filePath("good")}, url,
                     {"--bench-after", "3", "--bench-time", "600", "--backoff", "1", "--retries", "5"});
    QString why;
    QVERIFY2(merod.start(&why), qPrintable(why));
    const auto queue = mero::gateway::Queue::Open(url, QStringLiteral("bench"));
    std::vector<qint64> ids;
    constexpr int kJobs = 16;
    for (int i = 0; i < kJobs; ++i)
        ids.push_back(queue->add(rig::Sms("job " + std::to_string(i))).id);
    for (qint64 id : ids)
        QCOMPARE(rig::WaitFinal(*queue, id, 120000), std::optional<JobState>(JobState::Ok));

    const auto failed = rig::ReadRecord(dir.filePath("failing.jsonl"));
    QCOMPARE(int(failed.size()), 3);
    for (const rig::Recorded& r : failed)
        QCOMPARE(r.verdict, QStringLiteral("error"));
    const auto counts = rig::SentCounts(rig::ReadRecord(dir.filePath("good.jsonl")));
    for (int i = 0; i < kJobs; ++i)
        QCOMPARE(counts.at("job " + QByteArray::number(i)), 1);
    QString benchedState;
    for (const QJsonValue& m : merod.modems())
        if (m.toObject().value("device").toString() == dir.filePath("failing"))
            benchedState = m.toObject().value("state").toString();
    QCOMPARE(benchedState, QStringLiteral("benched"));
}

// A job the modem always refuses uses up its attempts and ends in error; the
// good jobs around it are each sent once, and none waits behind it.
void GatewayModemsTest::alwaysFailingJobBesideGoodOnes()
{
    FRESH_QUEUE(m_engines, url);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimModem modem(dir.filePath("modem").toStdString());
    modem.setRecordFile(dir.filePath("record.jsonl").toStdString());
    modem.setVerdictFor("POISON", Verdict::Error);
    modem.start();

    rig::Merod merod(dir.filePath("merod"), {dir.filePath("modem")}, url,
                     {"--bench-after", "100", "--backoff", "1", "--retries", "2"});
    QString why;
    QVERIFY2(merod.start(&why), qPrintable(why));
    const auto queue = mero::gateway::Queue::Open(url, QStringLiteral("poison"));
    const qint64 poison = queue->add(rig::Sms("POISON")).id;
    std::vector<qint64> good;
    for (int i = 0; i < 6; ++i)
        good.push_back(queue->add(rig::Sms("good " + std::to_string(i))).id);
    for (qint64 id : good)
        QCOMPARE(rig::WaitFinal(*queue, id, 60000), std::optional<JobState>(JobState::Ok));
    QCOMPARE(rig::WaitFinal(*queue, poison, 60000), std::optional<JobState>(JobState::Error));

    const auto records = rig::ReadRecord(dir.filePath("record.jsonl"));
    int poisonTries = 0;
    for (const rig::Recorded& r : records)
        if (!r.lines.isEmpty() && r.lines.front() == "POISON")
            poisonTries += r.verdict == QLatin1String("error") ? 1 : 100;
    QCOMPARE(poisonTries, 3); // the first attempt and two retries
    QCOMPARE(int(queue->attempts(poison).size()), 3);
    const auto counts = rig::SentCounts(records);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(counts.at("good " + QByteArray::number(i)), 1);
}

void GatewayModemsTest::sigtermMidDialogue_data()
{
    QTest::addColumn<QByteArray>("at");     // the line (or "ctrl-z") at which SIGTERM comes
    QTest::addColumn<int>("verdictMs");     // the modem's verdict after its end byte; -1: none
    QTest::addColumn<QString>("stopLimit"); // --stop-limit
    QTest::addColumn<JobState>("expected");

    QTest::newRow("at the SEND line, finished") << QByteArray("SEND") << 300 << "30" << JobState::Ok;
    QTest::newRow("waiting for a late verdict, finished")
        << QByteArray("ctrl-z") << 1500 << "30" << JobState::Ok;
    QTest::newRow("no verdict within the limit: unknown")
        << QByteArray("ctrl-z") << -1 << "2" << JobState::Unknown;
}

// SIGTERM finishes the dialogue under way and takes no new job; a verdict
// that does not come within the stop limit leaves the job unknown, never
// queued again. merod ends with status 0, the job behind stays queued.
void GatewayModemsTest::sigtermMidDialogue()
{
    QFETCH(QByteArray, at);
    QFETCH(int, verdictMs);
    QFETCH(QString, stopLimit);
    QFETCH(JobState, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString url = QStringLiteral("sqlite:") + dir.filePath("queue.sqlite");
    SimModem modem(dir.filePath("modem").toStdString());
    modem.setRecordFile(dir.filePath("record.jsonl").toStdString());
    modem.setVerdict(verdictMs < 0 ? Verdict::Never : Verdict::Ok,
                     std::chrono::milliseconds(std::max(verdictMs, 0)));
    std::atomic<qint64> target{0};
    std::atomic<bool> sent{false};
    modem.setReceivedHandler([&](const Received& item) {
        const bool hit = at == "ctrl-z" ? (item.control && item.bytes == "\x1a")
                                        : QByteArray::fromStdString(item.bytes).startsWith("AT+T SEND=\"SMS");
        if (hit && target != 0) {
            ::kill(static_cast<pid_t>(target.exchange(0)), SIGTERM);
            sent = true;
        }
    });
    modem.start();

    rig::Merod merod(dir.filePath("merod"), {dir.filePath("modem")}, url, {"--stop-limit", stopLimit});
    QString why;
    QVERIFY2(merod.start(&why), qPrintable(why));
    const auto queue = mero::gateway::Queue::Open(url, QStringLiteral("sigterm"));
    target = merod.pid();
    const qint64 id = queue->add(rig::Sms("the one under way")).id;
    QVERIFY(rig::WaitFor([&] { return sent.load(); }, 30000));
    const qint64 behind = queue->add(rig::Sms("the one behind")).id;
    QVERIFY(merod.waitForEnd(60000));
    QVERIFY(!merod.running());

    QCOMPARE(queue->job(id)->state, expected);
    QCOMPARE(queue->job(behind)->state, JobState::Queued);
    const auto counts = rig::SentCounts(rig::ReadRecord(dir.filePath("record.jsonl")));
    QCOMPARE(counts.count("the one behind"), std::size_t(0));
}

// Over HTTP: a job posted with the token is queued (202), sent and shown
// ok; the same Idempotency-Key again answers 200 with the same id and sends
// nothing more; no token is 401, a refused body 400 naming its member.
void GatewayModemsTest::http()
{
    FRESH_QUEUE(m_engines, url);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimModem modem(dir.filePath("modem").toStdString());
    modem.setRecordFile(dir.filePath("record.jsonl").toStdString());
    modem.start();
    const QByteArray token = "s3cret-token-for-the-test";
    const quint16 port = FreePort();
    rig::Merod merod(dir.filePath("merod"), {dir.filePath("modem")}, url,
                     {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--token-file",
                      WriteToken(dir.filePath("token"), token)});
    QString why;
    QVERIFY2(merod.start(&why), qPrintable(why));

    QNetworkAccessManager network;
    const QUrl messages(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(port));
    const QByteArray body = R"({"kind":"sms","to":"01701234567","text":"over HTTP"})";
    const HttpAnswer posted = Http(network, "POST", messages, token, body, "key-1");
    QCOMPARE(posted.status, 202);
    const qint64 id = posted.body.value("id").toInteger();
    QVERIFY(id > 0);
    const HttpAnswer again = Http(network, "POST", messages, token, body, "key-1");
    QCOMPARE(again.status, 200);
    QCOMPARE(again.body.value("id").toInteger(), id);

    const QUrl one(messages.toString() + QLatin1Char('/') + QString::number(id));
    QVERIFY(rig::WaitFor(
        [&] { return Http(network, "GET", one, token).body.value("state").toString() == "ok"; }, 60000, 50));
    QCOMPARE(rig::SentCounts(rig::ReadRecord(dir.filePath("record.jsonl")))["over HTTP"], 1);

    QCOMPARE(Http(network, "POST", messages, {}, body).status, 401);
    QCOMPARE(Http(network, "POST", messages, "wrong", body).status, 401);
    const HttpAnswer refused =
        Http(network, "POST", messages, token, R"({"kind":"sms","to":"0170x","text":"x"})");
    QCOMPARE(refused.status, 400);
    QCOMPARE(refused.body.value("field").toString(), QStringLiteral("to"));
}

// Jobs that "merocli queue add" puts into the queue while merod runs, each
// from a process of its own, are sent once each and shown ok by "merocli
// queue show"; merod's own connections and another program's share the
// database file.
void GatewayModemsTest::merocliQueueAddWhileMerodRuns()
{
    FRESH_QUEUE(m_engines, url);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimModem modem(dir.filePath("modem").toStdString());
    modem.setRecordFile(dir.filePath("record.jsonl").toStdString());
    modem.start();
    rig::Merod merod(dir.filePath("merod"), {dir.filePath("modem")}, url);
    QString why;
    QVERIFY2(merod.start(&why), qPrintable(why));

    const QString database = rig::DaemonUrl(url);
    const auto merocli = [&database](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(MERO_MEROCLI), arguments + QStringList{"--database", database});
        process.waitForFinished(60000);
        return std::make_pair(process.exitCode(),
                              QString::fromUtf8(process.readAllStandardOutput()).trimmed());
    };
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        const auto [status, out] = merocli({"queue", "add", "sms", "--to", "01701234567", "--text",
                                            QStringLiteral("from merocli %1").arg(i)});
        QCOMPARE(status, 0);
        ids << out;
        QTest::qWait(300);
    }
    for (const QString& id : ids) {
        QVERIFY2(rig::WaitFor(
                     [&] {
                         return merocli({"--json", "queue", "show", id})
                             .second.contains(QLatin1String("\"state\":\"ok\""));
                     },
                     60000, 200),
                 qPrintable(merocli({"queue", "show", id}).second));
    }
    const auto counts = rig::SentCounts(rig::ReadRecord(dir.filePath("record.jsonl")));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(counts.at("from merocli " + QByteArray::number(i)), 1);
}

QTEST_GUILESS_MAIN(GatewayModemsTest)
#include "tst_gateway_modems.moc"
