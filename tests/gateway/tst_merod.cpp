// merod as a process against simulated modems on pseudo-terminals: its
// command line and exit statuses, its libraries, the control socket (status,
// pause, hold and its end when the holder's connection closes or its time
// runs out), the console's way of borrowing a modem, HTTP's answer only after
// the commit, what it tells systemd, and its live figures as promtool reads
// them.

#include "GatewayLoan.h"
#include "MerodFixture.h"
#include "ModemLink.h"
#include "PgServer.h"
#include "PosixSerialPort.h"
#include "ProgramRun.h"
#include "Promtool.h"
#include "Queue.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace mero;
using namespace mero::gateway;

namespace {

// Listening on port 0 makes the system pick a free port. The server is destroyed on return and
// releases it, which is needed for merod to listen there itself; the number is then passed to it
// with --listen.
quint16 FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Whether this process can open the device now (the gateway has let go).
bool CanOpen(const QString& device)
{
    // The port is closed again at once, so a successful try does not itself keep the gateway out.
    // Only SerialError counts as "no"; another exception would reach the test.
    PosixSerialPort port;
    try {
        port.open(device.toStdString(), LineSettings{});
        port.close();
        return true;
    } catch (const SerialError&) {
        return false;
    }
}

// A client for merod's HTTP interface, with port to be set before the first request. The token is
// fixed and must be the one in the file that merod is given with --token-file.
struct Http
{
    QNetworkAccessManager network;
    quint16 port = 0;
    std::pair<int, QJsonObject> post(const QByteArray& body)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(port)));
        request.setRawHeader("Authorization", "Bearer test-token");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        return finish(network.post(request, body));
    }
    std::pair<int, QJsonObject> get(const QString& path, QByteArray* raw = nullptr)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setRawHeader("Authorization", "Bearer test-token");
        return finish(network.get(request), raw);
    }
    // Waits up to 20 seconds and returns the status, 0 if there was no answer, with the JSON
    // object. For an answer that is not JSON, such as /metrics, the object is empty and the text
    // is taken through raw.
    std::pair<int, QJsonObject> finish(QNetworkReply* reply, QByteArray* raw = nullptr)
    {
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(20000);
        const QByteArray body = reply->readAll();
        if (raw)
            *raw = body;
        // deleteLater deletes only once control is back in the event loop, so the status can still
        // be read from the reply in the next statement.
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(body).object()};
    }
};

} // namespace

// The tests that need a running gateway start one of their own as a separate process through
// MerodFixture. What they learn about it comes from outside: the control socket, HTTP, the
// database or the serial port.
class TestMerod : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void versionToFullOutput();
    void linksNoWindows();
    void statusAndPause();
    void holdEndsWhenTheHolderGoes_data();
    void holdEndsWhenTheHolderGoes();
    void holdWaitsForTheJob();
    void consoleBorrows();
    void consoleLinkBorrows();
    void acceptedOnlyAfterCommit();
    void tellsSystemd();
    void liveMetrics();
    void metricsOfThisProcess();
};

// Exit status 2 stands for arguments that are refused and 1 for a start that fails although they
// are well formed. "@open-token" is replaced in the test by the path of a token file that everyone
// may read.
void TestMerod::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // on standard output for 0, else on standard error
    QTest::newRow("version") << QStringList{"--version"} << 0 << "merod " MERO_PRODUCT_VERSION "\n";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--clock-tolerance [PATH=]SECONDS";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2
                                    << "merod: Unknown option 'frobnicate'";
    QTest::newRow("bad value") << QStringList{"--bench-after", "zero"} << 2 << "bench-after \"zero\"";
    QTest::newRow("listen without a token")
        << QStringList{"--listen", "1"} << 2 << "--listen needs --token-file";
    QTest::newRow("token others may read")
        << QStringList{"--listen", "1", "--token-file", "@open-token"} << 2 << "has mode 0644";
    // The path leads through a regular file as if it were a folder, so the database cannot be
    // opened whatever rights the test runs with.
    QTest::newRow("queue cannot open")
        << QStringList{"--database", "sqlite:@open-token/q.sqlite"} << 1 << "the queue cannot be opened";
}

void TestMerod::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open-token"));
    QFile token(open);
    QVERIFY(token.open(QIODevice::WriteOnly));
    token.write("t\n");
    token.close();
    ::chmod(QFile::encodeName(open).constData(), 0644);
    // The replacement works inside the strings too, which the row with
    // "sqlite:@open-token/q.sqlite" needs.
    arguments.replaceInStrings(QStringLiteral("@open-token"), open);
    // These options come after those of the row and keep the state and the socket in the temporary
    // folder, away from a merod that may be running on the machine.
    arguments << QStringLiteral("--state-dir") << dir.path() << QStringLiteral("--control-socket")
              << dir.filePath(QStringLiteral("s.sock"));
    const ProgramRun run = RunProgram(QStringLiteral(MEROD_PROGRAM), arguments);
    QCOMPARE(run.exitCode, status);
    const QString said = status == 0 ? run.out : run.err;
    // An expected text ending in a line break, as for --version, must be the whole output. For the
    // other rows it only has to occur in it.
    QVERIFY2(status == 0 && says.endsWith(QLatin1Char('\n')) ? said == says : said.contains(says),
             qPrintable(said));
}

// Writing to /dev/full fails as on a full disk. merod must notice that its version did not get out
// and exit with 1 instead of reporting success.
void TestMerod::versionToFullOutput()
{
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(MEROD_PROGRAM), {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("cannot be written"));
}

void TestMerod::linksNoWindows()
{
    const ProgramRun run = RunProgram(QStringLiteral("ldd"), {QStringLiteral(MEROD_PROGRAM)});
    QCOMPARE(run.exitCode, 0);
    // Looked for first so that the absences below mean something: an empty list from ldd would
    // pass them all. ldd also lists libraries that are needed only by other libraries.
    QVERIFY(run.out.contains(QLatin1String("libQt6HttpServer")));
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6SerialPort"})
        QVERIFY2(!run.out.contains(QLatin1String(library)), library);
}

void TestMerod::statusAndPause()
{
    MerodFixture merod(2);
    QVERIFY(merod.start());
    QVERIFY(merod.waitUp(0, true));
    QVERIFY(merod.waitUp(1, true));
    // Its owner and group may use the socket, nobody else.
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(merod.socketPath()).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // The mask leaves the permission bits and drops the file type, which S_ISSOCK has checked
    // above.
    QCOMPARE(st.st_mode & 0777, mode_t(0660));
    ControlClient client;
    QVERIFY(client.connect(merod.socketPath()));
    const QJsonObject status = client.ask(QJsonObject{{"command", "status"}});
    QCOMPARE(status.value("ok").toBool(), true);
    QCOMPARE(status.value("pid").toInteger(), merod.process().processId());
    const QJsonArray modems = status.value("modems").toArray();
    QCOMPARE(modems.size(), 2);
    QCOMPARE(modems.at(1).toObject().value("device").toString(), merod.device(1));
    QCOMPARE(modems.at(1).toObject().value("pool").toString(), QStringLiteral("default"));

    // A modem named by another path of the same device.
    const QString other = QString::fromStdString(merod.modem(0).slavePath());
    const QJsonObject paused = client.ask(QJsonObject{{"command", "pause"}, {"device", other}});
    QCOMPARE(paused.value("ok").toBool(), true);
    // The request named the pseudo-terminal itself, but the answer gives the name merod was
    // started with, the one that status shows too.
    QCOMPARE(paused.value("device").toString(), merod.device(0));
    // The answer to the command is not taken as proof that the modem has stopped; the state is
    // asked for until it changes. The second modem must not be affected.
    QTRY_COMPARE_WITH_TIMEOUT(merod.modems().at(0).toObject().value("state").toString(),
                              QStringLiteral("paused"), 10000);
    QVERIFY(merod.modems().at(1).toObject().value("state").toString() != QLatin1String("paused"));
    QCOMPARE(client.ask(QJsonObject{{"command", "resume"}, {"device", merod.device(0)}}).value("ok").toBool(),
             true);
    QTRY_VERIFY_WITH_TIMEOUT(
        merod.modems().at(0).toObject().value("state").toString() != QLatin1String("paused"), 10000);

    // Refusals answer and keep the connection.
    for (const QByteArray& line : {QByteArray("not json"), QByteArray("{\"command\":\"launch\"}"),
                                   QByteArray("{\"command\":\"pause\"}"),
                                   QByteArray("{\"command\":\"hold\",\"device\":\"/dev/none\"}"),
                                   QByteArray("{\"command\":\"hold\",\"device\":\"x\",\"ttl\":0}")}) {
        // Written straight to the socket, because the first of these lines is not JSON and could
        // not be sent as an object.
        client.socket().write(line + '\n');
        const QJsonObject answer = client.next();
        // Compared with a JSON false on purpose: toBool would also give false for an answer
        // without "ok".
        QVERIFY2(answer.value("ok") == QJsonValue(false) && !answer.value("error").toString().isEmpty(),
                 line.constData());
    }
    QCOMPARE(client.ask(QJsonObject{{"command", "status"}}).value("ok").toBool(), true);
    QCOMPARE(merod.stop(), 0);
    // An orderly end removes the socket's file.
    QVERIFY(!QFile::exists(merod.socketPath()));
}

void TestMerod::holdEndsWhenTheHolderGoes_data()
{
    QTest::addColumn<QString>("end"); // how the hold ends
    QTest::newRow("the holder's connection closes") << "close";
    QTest::newRow("its time runs out") << "ttl";
    QTest::newRow("release") << "release";
}

// A client holds the modem, the port comes free, a second client is turned away, and then the hold
// ends in the way the row says. Each way must lead to the same result: merod has the port again
// within three seconds.
void TestMerod::holdEndsWhenTheHolderGoes()
{
    QFETCH(QString, end);
    MerodFixture merod;
    QVERIFY(merod.start());
    QVERIFY(merod.waitUp(0, true));
    // Shows that merod really keeps the port closed to others, without which the successful
    // CanOpen during the hold would prove nothing.
    QVERIFY(!CanOpen(merod.device(0)));

    ControlClient holder;
    QVERIFY(holder.connect(merod.socketPath()));
    QJsonObject hold{{"command", "hold"}, {"device", merod.device(0)}};
    if (end == QLatin1String("ttl"))
        hold.insert("ttl", 2);
    holder.send(hold);
    const QJsonObject released = holder.next(15000);
    QCOMPARE(released.value("event").toString(), QStringLiteral("released"));
    QVERIFY(CanOpen(merod.device(0)));
    QCOMPARE(merod.modems().at(0).toObject().value("state").toString(), QStringLiteral("held"));
    // Another client may not take it meanwhile.
    ControlClient other;
    QVERIFY(other.connect(merod.socketPath()));
    QVERIFY(other.ask(hold).value("error").toString().contains(QLatin1String("held by another client")));

    QElapsedTimer since;
    if (end == QLatin1String("close")) {
        // The clock starts before the hold is ended by closing or by release, so that the way to
        // merod counts too. For the time limit it can start only when the event arrives, because
        // the client cannot tell earlier that merod has ended the hold.
        since.start();
        holder.close();
    } else if (end == QLatin1String("release")) {
        since.start();
        holder.send(QJsonObject{{"command", "release"}, {"device", merod.device(0)}});
        QCOMPARE(holder.next().value("reason").toString(), QStringLiteral("release"));
    } else {
        // The hold was asked for with a ttl of 2 seconds, so waiting 5 for its end leaves some
        // room.
        const QJsonObject ended = holder.next(5000);
        since.start();
        QCOMPARE(ended.value("event").toString(), QStringLiteral("hold-ended"));
        QCOMPARE(ended.value("reason").toString(), QStringLiteral("ttl"));
    }
    // The gateway has the port back within 3 s.
    QVERIFY(merod.waitUp(0, true, 3000));
    QVERIFY2(since.elapsed() <= 3000, qPrintable(QString::number(since.elapsed())));
    QVERIFY(!CanOpen(merod.device(0)));
    QCOMPARE(merod.stop(), 0);
}

// The slow verdict keeps the job in hand for 2.5 seconds, and the hold is sent within that time.
// merod must finish the job before it lets go of the port, and must then let go quickly.
void TestMerod::holdWaitsForTheJob()
{
    MerodFixture merod;
    merod.modem(0).setVerdict(sim::Verdict::Ok, std::chrono::milliseconds(2500)); // a slow verdict
    QVERIFY(merod.start());
    QVERIFY(merod.waitUp(0, true));
    // A second Queue on merod's database, opened by the test, adds the job and later reads how it
    // ended without asking merod.
    const std::unique_ptr<Queue> queue = Queue::Open(merod.database(), QStringLiteral("hold-test"));
    JobRequest request;
    request.fields["to"] = "491701234567";
    request.body = "the job under way";
    const qint64 id = queue->add(request).id;
    // Without this wait the hold could arrive before the modem has taken the job, and the test
    // would pass without showing anything about a job under way.
    QTRY_VERIFY_WITH_TIMEOUT(merod.modems().at(0).toObject().value("job").toInteger() == id, 10000);

    ControlClient holder;
    QVERIFY(holder.connect(merod.socketPath()));
    holder.send(QJsonObject{{"command", "hold"}, {"device", merod.device(0)}});
    const QJsonObject released = holder.next(15000);
    const QDateTime releasedAt = QDateTime::currentDateTimeUtc();
    QCOMPARE(released.value("event").toString(), QStringLiteral("released"));
    // The job was finished, not broken off, and the port came free within a
    // second of its end.
    const std::optional<Job> job = queue->job(id);
    QVERIFY(job);
    QCOMPARE(job->state, JobState::Ok);
    const std::vector<Attempt> attempts = queue->attempts(id);
    // A second attempt would mean that the job was broken off and started again.
    QCOMPARE(attempts.size(), std::size_t(1));
    QVERIFY(attempts.front().endedAt.isValid());
    // Time from the end of the attempt to the arrival of the event: an end at 10.0 s and an event
    // at 10.3 s give 300. A negative value would mean that the port was released while the job was
    // still running.
    const qint64 after = attempts.front().endedAt.msecsTo(releasedAt);
    QVERIFY2(after >= 0 && after <= 1000, qPrintable(QString::number(after)));
    QVERIFY(CanOpen(merod.device(0)));
    holder.close();
    QVERIFY(merod.waitUp(0, true, 3000));
    QCOMPARE(merod.stop(), 0);
}

void TestMerod::consoleBorrows()
{
    MerodFixture merod;
    QVERIFY(merod.start());
    QVERIFY(merod.waitUp(0, true));
    // The console finds merod in the port's lock file, as its box tells.
    const long owner = PosixSerialPort::lockOwner(merod.device(0).toStdString());
    // The lock file names the process that has the port. That number is what Borrow is given, so
    // it must be that of the merod started here.
    QCOMPARE(owner, static_cast<long>(merod.process().processId()));
    QVERIFY(IsGatewayProcess(owner));
    QVERIFY(!IsGatewayProcess(static_cast<long>(::getpid())));

    int waits = 0;
    std::string error;
    // A socket of another merod (none here) is passed over; the right one lends.
    std::unique_ptr<GatewayLoan> loan = GatewayLoan::Borrow(
        merod.device(0).toStdString(), owner,
        {merod.folder().toStdString() + "/no.sock", merod.socketPath().toStdString()},
        std::chrono::seconds(20), [&] { ++waits; }, error);
    QVERIFY2(loan, error.c_str());
    QVERIFY(CanOpen(merod.device(0)));
    // A process that is not merod lends nothing.
    QVERIFY(!GatewayLoan::Borrow(merod.device(0).toStdString(), owner + 1, {merod.socketPath().toStdString()},
                                 std::chrono::seconds(2), {}, error));
    QElapsedTimer since;
    since.start();
    // Destroying the loan is what gives the modem back; there is no separate call for it.
    loan.reset();
    QVERIFY(merod.waitUp(0, true, 3000));
    QVERIFY(!CanOpen(merod.device(0)));
    QCOMPARE(merod.stop(), 0);
}

// The console's link when merod holds its port: the box's offer taken, the
// port opens; the link's closing gives it back.
void TestMerod::consoleLinkBorrows()
{
    // Plays the part of the console's window: it counts the offers, keeps their texts, and answers
    // with take, so the test can decline first and accept later.
    struct Host : LinkHost
    {
        int offers = 0;
        std::vector<std::string> errors;
        bool take = true;
        void showError(const std::string& text, const std::string& detail) override
        {
            errors.push_back(text + "\n" + detail);
        }
        bool offerGatewayLoan(const std::string& text, const std::string& detail) override
        {
            ++offers;
            errors.push_back(text + "\n" + detail);
            return take;
        }
        void setCommandControlsEnabled(bool, bool) override {}
        void selectMiscPage() override {}
    };
    MerodFixture merod;
    QVERIFY(merod.start());
    QVERIFY(merod.waitUp(0, true));
    // Where the console looks for the gateway's socket first.
    qputenv("MERO_CONTROL_SOCKET", merod.socketPath().toLocal8Bit());

    Host host;
    PosixSerialPort port;
    // The link works on the port and the host, which are declared before it and so outlive it.
    ModemLink link(port, host);
    // settings().port chooses an entry and devices says which device it stands for; here COM1 is
    // the pseudo-terminal that merod has open.
    link.settings().port = COM1;
    link.settings().devices[COM1] = merod.device(0).toStdString();

    // Declined: the box was the port-in-use box, naming the gateway.
    host.take = false;
    QVERIFY(!link.OpenPort());
    QCOMPARE(host.offers, 1);
    QVERIFY2(QString::fromStdString(host.errors.back()).contains(QLatin1String("is the gateway merod")),
             host.errors.back().c_str());
    // A declined offer must leave the gateway's modem as it was, so only one second is allowed
    // here.
    QVERIFY(merod.waitUp(0, true, 1000));

    host.take = true;
    QVERIFY(link.OpenPort());
    // One more than before: each attempt to open the port shows the box once.
    QCOMPARE(host.offers, 2);
    QCOMPARE(merod.modems().at(0).toObject().value("state").toString(), QStringLiteral("held"));
    link.ClosePort();
    QVERIFY(merod.waitUp(0, true, 3000));
    QCOMPARE(merod.stop(), 0);
    qunsetenv("MERO_CONTROL_SOCKET");
}

// The job's row must be on disk before the client hears 202. The test kills merod right after the
// answer and then looks for the job in the database.
void TestMerod::acceptedOnlyAfterCommit()
{
    MerodFixture merod;
    merod.modem(0).setVerdict(sim::Verdict::Ok,
                              std::chrono::milliseconds(2000)); // keeps the first job in hand
    Http http;
    http.port = FreePort();
    QVERIFY(merod.start({QStringLiteral("--listen"), QString::number(http.port),
                         QStringLiteral("--token-file"), merod.tokenFile()}));
    const auto [status, answer] =
        http.post(R"({"kind":"sms","to":"491701234567","text":"committed before the answer"})");
    QCOMPARE(status, 202);
    // Killed the moment the answer is there: the job is in the queue.
    ::kill(static_cast<pid_t>(merod.process().processId()), SIGKILL);
    // SIGKILL cannot be caught, so merod gets no chance to write anything more. Once the process
    // has gone, what the database holds was committed before the kill.
    QVERIFY(merod.process().waitForFinished(10000));
    const std::unique_ptr<Queue> queue = Queue::Open(merod.database(), QStringLiteral("after-kill"));
    const std::optional<Job> job = queue->job(answer.value("id").toInteger());
    QVERIFY(job);
    QCOMPARE(job->request.body, std::string("committed before the answer"));
}

// The test takes systemd's place: it binds a datagram socket, names it to merod in NOTIFY_SOCKET,
// and collects the lines that merod sends there while it starts, runs and stops.
void TestMerod::tellsSystemd()
{
    MerodFixture merod;
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("notify")));
    // Non-blocking, so that collect can keep to its time when nothing arrives, and closed on exec,
    // so that merod does not inherit it.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size. The path must be shorter than that by at least one byte, because
    // the copy below includes its terminating zero.
    QVERIFY(static_cast<std::size_t>(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QStringList said;
    // Gathers messages for the given time. One datagram can hold several lines, which are split;
    // when none is waiting, the test pauses for 20 ms and tries again. Messages sent before the
    // call wait in the socket.
    auto collect = [&](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                said << QString::fromUtf8(buffer, n).split(QLatin1Char('\n'));
            else
                QTest::qWait(20);
        }
    };
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(path));
    // In microseconds: 0.6 seconds. Half of it is 0.3, so about eight messages fit into the 2.5
    // seconds collected below; asking for three leaves room for a slow machine.
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("600000"));
    QVERIFY(merod.start({}, environment));
    collect(2500);
    QVERIFY2(said.contains(QStringLiteral("READY=1")), qPrintable(said.join(QLatin1Char('|'))));
    // Fed at half the interval while the worker's loop turns.
    QVERIFY2(said.count(QStringLiteral("WATCHDOG=1")) >= 3, qPrintable(said.join(QLatin1Char('|'))));
    // Sends SIGTERM, which merod must take as a request for an orderly end: it announces
    // STOPPING=1 and exits with 0.
    merod.process().terminate();
    QVERIFY(merod.process().waitForFinished(60000));
    collect(200);
    QVERIFY2(said.contains(QStringLiteral("STOPPING=1")), qPrintable(said.join(QLatin1Char('|'))));
    QCOMPARE(merod.process().exitCode(), 0);
    ::close(fd);
}

void TestMerod::liveMetrics()
{
    MerodFixture merod;
    Http http;
    http.port = FreePort();
    QVERIFY(merod.start({QStringLiteral("--listen"), QString::number(http.port),
                         QStringLiteral("--token-file"), merod.tokenFile()}));
    const qint64 id =
        http.post(R"({"kind":"sms","to":"491701234567","text":"figures"})").second.value("id").toInteger();
    QTRY_COMPARE_WITH_TIMEOUT(
        http.get(QStringLiteral("/v1/messages/%1").arg(id)).second.value("state").toString(),
        QStringLiteral("ok"), 30000);
    // The histogram takes the job once the worker has let go of it.
    QByteArray text;
    // Each try overwrites text, so the checks below work on the last answer, the one in which the
    // job has been counted.
    QTRY_VERIFY_WITH_TIMEOUT(http.get(QStringLiteral("/metrics"), &text).first == 200 &&
                                 text.contains("mero_job_duration_seconds_count 1\n"),
                             5000);
    QVERIFY2(text.contains("mero_jobs_total{kind=\"sms\",outcome=\"ok\"} 1\n"), text.constData());
    QVERIFY2(text.contains("mero_modem_up{device=\"" + merod.device(0).toUtf8() + "\"} 1\n"),
             text.constData());
    // The recipient's number must not show up in the figures.
    QVERIFY(!text.contains("491701234567"));
    const QByteArray objections = PromtoolObjections(text);
    QVERIFY2(objections.isEmpty(), objections.constData());
    QCOMPARE(merod.stop(), 0);
}

// The figures merod keeps itself: every job its workers let go of is
// counted and timed, however fast (a job merocli's rules refuse ends at
// once), and an operator's requeue never lowers the counter; the queue's own
// figures are the database's. On PostgreSQL, which other hosts may share.
void TestMerod::metricsOfThisProcess()
{
    PgServer server;
    const QString database = server.freshDatabase();
    QVERIFY2(!database.isEmpty(), qPrintable(server.trouble()));
    // merod names PostgreSQL by a URL.
    QUrlQuery where;
    QString name;
    for (const QString& pair : database.mid(int(qstrlen("postgresql:"))).split(QLatin1Char(' '))) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = pair.section(QLatin1Char('='), 1);
        if (key == QLatin1String("dbname"))
            name = value;
        else
            where.addQueryItem(key, value);
    }
    QUrl url(QStringLiteral("postgresql:///") + name);
    url.setQuery(where);
    MerodFixture merod;
    Http http;
    http.port = FreePort();
    QVERIFY(
        merod.start({QStringLiteral("--listen"), QString::number(http.port), QStringLiteral("--token-file"),
                     merod.tokenFile(), QStringLiteral("--database"), url.toString(QUrl::FullyEncoded)}));
    QVERIFY(merod.waitUp(0, true));
    // Opened with the original key=value form, while merod was given the URL; both lead to the
    // same database.
    const std::unique_ptr<Queue> queue = Queue::Open(database, QStringLiteral("figures"));
    std::vector<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        JobRequest refused;
        refused.kind = JobKind::Sms;
        // The letters in the number break the SMS rules, so the job ends in an error without the
        // modem being asked.
        refused.fields = {{"to", "12ab"}};
        refused.body = "refused at once";
        ids.push_back(queue->add(refused).id);
    }
    auto allIn = [&](JobState state) {
        for (const qint64 id : ids) {
            if (queue->job(id)->state != state)
                return false;
        }
        return true;
    };
    auto figures = [&] {
        QByteArray text;
        http.get(QStringLiteral("/metrics"), &text);
        return text;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allIn(JobState::Error), 20000);
    // A wait of its own, because the job's state in the database can change before the worker has
    // let go of the job and counted it.
    QTRY_VERIFY_WITH_TIMEOUT(figures().contains("mero_jobs_total{kind=\"sms\",outcome=\"error\"} 3\n"), 5000);
    QByteArray text = figures();
    QVERIFY2(text.contains("mero_job_duration_seconds_count 3\n"), text.constData());
    // Buckets are cumulative, so a 3 here says that all three jobs took at most one second.
    QVERIFY2(text.contains("mero_job_duration_seconds_bucket{le=\"1\"} 3\n"), text.constData());
    QVERIFY2(text.contains("mero_queue_jobs{state=\"error\"} 3\n"), text.constData());
    // The line must be there with a 0 even though no job has ended that way yet.
    QVERIFY2(text.contains("mero_jobs_total{kind=\"sms\",outcome=\"ok\"} 0\n"), text.constData());

    // Paused, the modem takes none of them back: requeued, they wait.
    ControlClient client;
    QVERIFY(client.connect(merod.socketPath()));
    QCOMPARE(client.ask(QJsonObject{{"command", "pause"}, {"device", merod.device(0)}}).value("ok").toBool(),
             true);
    QTRY_COMPARE_WITH_TIMEOUT(merod.modems().at(0).toObject().value("state").toString(),
                              QStringLiteral("paused"), 10000);
    for (const qint64 id : ids)
        QVERIFY(queue->requeue(id));
    text = figures();
    // The requeued jobs move from "error" to "queued" in the figures taken from the database. The
    // counter of this process stays at 3, since a counter may only rise.
    QVERIFY2(text.contains("mero_jobs_total{kind=\"sms\",outcome=\"error\"} 3\n"), text.constData());
    QVERIFY2(text.contains("mero_queue_jobs{state=\"queued\"} 3\n"), text.constData());
    QVERIFY2(text.contains("mero_queue_jobs{state=\"error\"} 0\n"), text.constData());
    // The leading line break finds the line with the value and passes over comment lines, in which
    // the name does not come first.
    const qsizetype at = text.indexOf("\nmero_oldest_queued_age_seconds ");
    QVERIFY(at >= 0);
    // The text searched for is 32 characters long, line break and space included, so the value
    // starts at at + 32. With at 100 and the next line break at 135, three characters are read.
    const double age = text.mid(at + 32, text.indexOf('\n', at + 1) - at - 32).toDouble();
    QVERIFY2(age > 0 && age < 60, text.constData());

    QCOMPARE(client.ask(QJsonObject{{"command", "resume"}, {"device", merod.device(0)}}).value("ok").toBool(),
             true);
    QTRY_VERIFY_WITH_TIMEOUT(allIn(JobState::Error), 20000);
    // Three refusals from the first round and three more after the requeue.
    QTRY_VERIFY_WITH_TIMEOUT(figures().contains("mero_jobs_total{kind=\"sms\",outcome=\"error\"} 6\n"), 5000);
    QVERIFY2(figures().contains("mero_job_duration_seconds_count 6\n"), text.constData());
    // With nothing left waiting the age is 0; the line does not disappear.
    QVERIFY2(figures().contains("mero_oldest_queued_age_seconds 0\n"), text.constData());

    // ERROR with an attempt left: a retry, then the error.
    merod.modem(0).setVerdictFor("refused by the modem", sim::Verdict::Error);
    JobRequest failing;
    failing.kind = JobKind::Sms;
    failing.fields = {{"to", "491701234567"}};
    failing.body = "refused by the modem";
    // Two attempts are allowed and the modem answers ERROR to both. The first is counted as a
    // retry and the second as an error, so errors go from 6 to 7, while the histogram times both
    // attempts and goes from 6 to 8.
    failing.maxAttempts = 2;
    const qint64 failed = queue->add(failing).id;
    QTRY_COMPARE_WITH_TIMEOUT(queue->job(failed)->state, JobState::Error, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(figures().contains("mero_jobs_total{kind=\"sms\",outcome=\"error\"} 7\n"), 5000);
    text = figures();
    QVERIFY2(text.contains("mero_jobs_total{kind=\"sms\",outcome=\"retry\"} 1\n"), text.constData());
    QVERIFY2(text.contains("mero_job_duration_seconds_count 8\n"), text.constData());
    client.close();
    QCOMPARE(merod.stop(), 0);
}

// The event loop this sets up also serves QProcess and the local sockets that the fixture and the
// clients rely on; no display is needed.
QTEST_GUILESS_MAIN(TestMerod)
#include "tst_merod.moc"
