/*
 * Offers the job queue over HTTP: messages are posted, listed, shown and cancelled under
 * /v1/messages, with /metrics and /healthz beside them. A posted job is checked in post and parked
 * in m_pending together with its responder; commitPending then hands all parked jobs to the queue
 * in one addMany and answers each client. The other handlers answer at once, from the queue or
 * from the functions in m_sources. Each handler checks the bearer token before it looks at
 * anything else in the request, and a QueueError becomes a 503 answer instead of leaving the
 * handler.
 */
#include "HttpApi.h"

#include "Metrics.h"
#include "Queue.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mero::gateway {

namespace {

using Status = QHttpServerResponse::StatusCode;

// A token file holds one line; more than this is no token file.
constexpr qint64 kMaxTokenBytes = 4096;
// What one request may bring (headers and body) before the connection is
// dropped unread: the body's own limit and room for the headers. A request
// below it but with a body over the limit is answered 413.
constexpr qint64 kMaxRequestBytes = kMaxBodyBytes + 16 * 1024;
// Used when the query has no limit. A limit above the maximum below is refused with 400, not cut
// down to it.
constexpr int kDefaultListLimit = 100;
constexpr int kMaxListLimit = 1000;

QHttpServerResponse Json(const QJsonObject& object, Status status)
{
    return QHttpServerResponse(object, status);
}

// The common shape of error answers: "error" with the text, and "field" only when one part of the
// request is to blame, as "limit" is for a limit of 0.
QHttpServerResponse Failure(Status status, const std::string& error, const std::string& field = {})
{
    QJsonObject object{{QStringLiteral("error"), QString::fromStdString(error)}};
    if (!field.empty())
        object.insert(QStringLiteral("field"), QString::fromStdString(field));
    return Json(object, status);
}

// The size is passed along because a string_view need not end in a null byte.
QString Word(std::string_view word)
{
    return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
}

// Header names are case-insensitive in HTTP, hence the comparison. The first match counts, and a
// missing header looks the same as an empty one.
QByteArray Header(const QHttpServerRequest& request, const char* name)
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Accepts only the plain decimal form of a positive number, by turning the number back into text
// and comparing: "7" passes, while "007" and "+7" do not, so each job has exactly one address.
std::optional<qint64> JobId(const QString& text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id <= 0 || text != QString::number(id))
        return std::nullopt;
    return id;
}

// Hands each connection to the HTTP server after a guard of its own: a
// request that brings more than kMaxRequestBytes before its answer is
// dropped, so that no client makes the server hold an unbounded body.
class GuardedTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    // Takes the place of the default handling so that the guard can be connected before anyone
    // else sees the socket. Without addPendingConnection at the end the HTTP server would never
    // learn of the connection.
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        // Shared by the two handlers below and freed with them when the socket is destroyed.
        auto received = std::make_shared<qint64>(0);
        // Connected before the server's own reader, so this runs first and
        // sees what has come since that reader last emptied the buffer.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
            *received += socket->bytesAvailable();
            // The abort is queued because this runs inside readyRead: closing the socket here
            // would take it away from the handlers still to be called for the same signal.
            if (*received > kMaxRequestBytes)
                QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
        });
        // An answer on its way out marks the end of a request, so the count starts again and a
        // connection kept open for many small requests is not cut off for their sum.
        connect(socket, &QTcpSocket::bytesWritten, socket, [received] { *received = 0; });
        addPendingConnection(socket);
    }
};

} // namespace

// Opens the file first and examines the open descriptor, so that the type, the mode and the bytes
// all belong to the same file even if the path is replaced meanwhile.
std::optional<QByteArray> LoadTokenFile(const QString& path, std::string& error)
{
    const std::string named = "the token file \"" + path.toStdString() + "\"";
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the regular file
    // test below then refuses. O_NOCTTY keeps a terminal from becoming the controlling one, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = named + " cannot be opened: " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st
    {
    };
    QFile file;
    // The QFile owns the descriptor only once its open has succeeded, so this branch closes it by
    // hand. The later returns must not, since the QFile closes it when it goes out of scope.
    if (::fstat(fd, &st) != 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = named + " cannot be read: " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = named + " is not a regular file";
        return std::nullopt;
    }
    // The mask covers every permission of group and others: 0640 & 077 is 040 and is refused,
    // while 0600 and 0400 leave 0.
    if ((st.st_mode & 077) != 0) {
        // Four octal digits and the null byte need five characters; the mask 07777 keeps the
        // number from growing longer.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = named + " has mode " + mode + ": others than its owner may use it; make it 0600";
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxTokenBytes + 1);
    if (bytes.size() > kMaxTokenBytes) {
        error = named + " holds more than " + std::to_string(kMaxTokenBytes) + " bytes";
        return std::nullopt;
    }
    // Only the first line counts, and trimming removes a carriage return or blanks around the
    // token. What follows the first newline is ignored.
    const QByteArray token =
        bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n')).trimmed();
    if (token.isEmpty()) {
        error = named + " holds no token";
        return std::nullopt;
    }
    return token;
}

// Gathers the differences instead of returning at the first one, so that the time taken does not
// tell how much of a guessed token was right. An early return in the loop would undo that.
bool SameToken(const QByteArray& given, const QByteArray& expected)
{
    // Every byte of the longer one is looked at, whatever the first
    // difference; the lengths count as a difference of their own.
    const qsizetype length = std::max(given.size(), expected.size());
    // The length has to count by itself, because the shorter side is padded with zero bytes below:
    // "a" and "a" followed by a null byte would otherwise compare as equal.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        // Once a bit is set it stays set: "abc" against "abd" gives 0x63 ^ 0x64 = 0x07 at the last
        // byte, and the result is no longer 0.
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

// A job checked and waiting for the next commit, and where its answer goes.
struct HttpApi::Pending
{
    JobRequest job;
    // Kept from post until commitPending, since the client gets its answer only after the commit.
    std::unique_ptr<QHttpServerResponder> responder;
    // The connection, which the server deletes when the client goes.
    QPointer<QTcpSocket> socket;
};

HttpApi::HttpApi(Queue& queue, QByteArray token, JobDefaults defaults, RequestCheck check, Sources sources,
                 QObject* parent)
    : QObject(parent), m_queue(queue), m_token(std::move(token)), m_defaults(defaults),
      m_check(std::move(check)), m_sources(std::move(sources)), m_server(std::make_unique<QHttpServer>())
{
    using Method = QHttpServerRequest::Method;
    // Uses the form with a responder, because the answer is written later from commitPending. The
    // routes that return a response are answered as soon as their handler ends.
    m_server->route(QStringLiteral("/v1/messages"), Method::Post,
                    [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                        post(request, std::move(responder));
                    });
    m_server->route(QStringLiteral("/v1/messages"), Method::Get,
                    [this](const QHttpServerRequest& request) { return list(request); });
    m_server->route(
        QStringLiteral("/v1/messages/<arg>"), Method::Get,
        [this](const QString& id, const QHttpServerRequest& request) { return get(id, request); });
    m_server->route(
        QStringLiteral("/v1/messages/<arg>"), Method::Delete,
        [this](const QString& id, const QHttpServerRequest& request) { return cancel(id, request); });
    m_server->route(QStringLiteral("/metrics"), Method::Get, [this](const QHttpServerRequest& request) {
        if (!authorized(request))
            return Failure(Status::Unauthorized, "a bearer token is needed");
        return QHttpServerResponse(QByteArray(kMetricsContentType), m_sources.metrics());
    });
    m_server->route(QStringLiteral("/healthz"), Method::Get, [this](const QHttpServerRequest& request) {
        if (!authorized(request))
            return Failure(Status::Unauthorized, "a bearer token is needed");
        QJsonObject shown;
        const bool healthy = m_sources.health(shown);
        // Inserted after the health source has filled the object, so this value stands even if the
        // source set a "status" too. The HTTP status says the same, and a monitor need not read
        // the body.
        shown.insert(QStringLiteral("status"), healthy ? QStringLiteral("ok") : QStringLiteral("failing"));
        return Json(shown, healthy ? Status::Ok : Status::ServiceUnavailable);
    });
    // Asks for the token before it says 404, so that a client without one cannot find out which
    // paths exist.
    m_server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        QHttpServerResponse response = authorized(request)
                                           ? Failure(Status::NotFound, "no such resource or method")
                                           : Failure(Status::Unauthorized, "a bearer token is needed");
        // Set by hand here, and in post, because the afterRequest hook runs only for handlers that
        // return their response, not for those that write through a responder.
        if (response.statusCode() == Status::Unauthorized)
            response.setHeader("WWW-Authenticate", "Bearer realm=\"merod\"");
        response.write(std::move(responder));
    });
    m_server->afterRequest([](QHttpServerResponse&& response) {
        if (response.statusCode() == Status::Unauthorized)
            response.setHeader("WWW-Authenticate", "Bearer realm=\"merod\"");
        return std::move(response);
    });
}

HttpApi::~HttpApi() = default;

bool HttpApi::listen(const QHostAddress& address, quint16 port, std::string& error)
{
    // A child of the HTTP server, so the two go together. When listening fails it is deleted here,
    // after its error text has been copied.
    auto* tcp = new GuardedTcpServer(m_server.get());
    if (!tcp->listen(address, port)) {
        error = "cannot listen on " + address.toString().toStdString() + ":" + std::to_string(port) + ": " +
                tcp->errorString().toStdString();
        delete tcp;
        return false;
    }
    // Read back from the socket, so it is the real port even if 0 was asked for and the system
    // chose one.
    m_port = tcp->serverPort();
    m_server->bind(tcp);
    return true;
}

// The word "Bearer" may be in any case, as HTTP has it for schemes, but the token has to match
// byte for byte. A header with nothing after the scheme fails on its length.
bool HttpApi::authorized(const QHttpServerRequest& request) const
{
    const QByteArray value = Header(request, "Authorization");
    static const QByteArray scheme("Bearer ");
    if (value.size() <= scheme.size() || value.left(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
        return false;
    return SameToken(value.mid(scheme.size()).trimmed(), m_token);
}

void HttpApi::post(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    // Moves the responder away, so it may be called once for a request and nothing may touch the
    // responder afterwards; this is why each use is a return.
    const auto answer = [&responder](QHttpServerResponse response) {
        if (response.statusCode() == Status::Unauthorized)
            response.setHeader("WWW-Authenticate", "Bearer realm=\"merod\"");
        response.write(std::move(responder));
    };
    if (!authorized(request))
        return answer(Failure(Status::Unauthorized, "a bearer token is needed"));
    const QByteArray body = request.body();
    if (body.size() > kMaxBodyBytes)
        return answer(Failure(Status::PayloadTooLarge,
                              "the body holds more than " + std::to_string(kMaxBodyBytes) + " bytes"));
    BodyRefusal refusal;
    std::optional<JobRequest> job = JobFromBody(body, m_defaults, m_check, refusal);
    if (!job)
        return answer(Failure(Status::BadRequest, refusal.message, refusal.field));
    const QByteArray key = Header(request, "Idempotency-Key").trimmed();
    // A blank key counts as none. 255 bytes are still accepted, and a longer key is refused and
    // not shortened, since two long keys could become the same one.
    if (!key.isEmpty()) {
        if (key.size() > 255)
            return answer(Failure(Status::BadRequest, "the Idempotency-Key holds more than 255 bytes",
                                  "Idempotency-Key"));
        job->idempotencyKey = key.toStdString();
    }
    // Has to be fetched before the next statement moves the responder away.
    QPointer<QTcpSocket> socket(responder.socket());
    m_pending.push_back(
        Pending{std::move(*job), std::make_unique<QHttpServerResponder>(std::move(responder)), socket});
    // The commit runs once the events at hand are handled: the requests
    // that came during the last commit all join this one.
    if (!m_commitQueued) {
        // Keeps it to one queued call: if three posts are handled before it runs, the first queues
        // it and all three jobs go into the same commit.
        m_commitQueued = true;
        QMetaObject::invokeMethod(this, &HttpApi::commitPending, Qt::QueuedConnection);
    }
}

// Depends on positions throughout: responses[i] answers pending[i], so each job must add exactly
// one response, in order, and addMany has to return its results in the order of the jobs.
void HttpApi::commitPending()
{
    // Cleared before any work, so that a post arriving from here on queues a commit of its own and
    // is not left waiting in m_pending.
    m_commitQueued = false;
    std::vector<Pending> pending;
    pending.swap(m_pending);
    if (pending.empty())
        return;
    std::vector<JobRequest> jobs;
    jobs.reserve(pending.size());
    for (const Pending& p : pending)
        jobs.push_back(p.job);
    std::vector<QHttpServerResponse> responses;
    responses.reserve(pending.size());
    try {
        const std::vector<Added> added = m_queue.addMany(jobs);
        // addMany has committed: the jobs are in the queue whatever happens next.
        // A new job is queued as of the commit; one found by its key is
        // shown as it stands.
        for (const Added& a : added) {
            QString state = QStringLiteral("queued");
            try {
                if (!a.created) {
                    if (const std::optional<Job> stored = m_queue.job(a.id))
                        state = Word(StateWord(stored->state));
                }
            } catch (const QueueError& error) {
                // A lookup that fails after the commit spoils only this one answer. Left to the
                // outer handler, it would report the whole batch as failed although its jobs are
                // stored.
                responses.push_back(
                    Failure(Status::ServiceUnavailable, std::string("the queue: ") + error.what()));
                continue;
            }
            // 202 tells the client that a new job was taken in; 200 means its Idempotency-Key was
            // known, and the id and state are those of the earlier job.
            responses.push_back(
                Json(QJsonObject{{QStringLiteral("id"), a.id}, {QStringLiteral("state"), state}},
                     a.created ? Status::Accepted : Status::Ok));
        }
    } catch (const QueueError& error) {
        // Reached when addMany itself fails, so every client of the batch gets the same 503.
        // Clearing first keeps the count equal to that of pending.
        responses.clear();
        for (std::size_t i = 0; i < pending.size(); ++i)
            responses.push_back(
                Failure(Status::ServiceUnavailable, std::string("the queue: ") + error.what()));
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // A client that has gone takes its connection with it; its job stays.
        if (pending[i].socket)
            responses[i].write(std::move(*pending[i].responder));
    }
}

QHttpServerResponse HttpApi::get(const QString& id, const QHttpServerRequest& request)
{
    if (!authorized(request))
        return Failure(Status::Unauthorized, "a bearer token is needed");
    // An id in a form JobId does not take is answered like an unknown number, with 404 and not
    // 400.
    const std::optional<qint64> number = JobId(id);
    if (!number)
        return Failure(Status::NotFound, "no message " + id.toStdString());
    try {
        const std::optional<Job> job = m_queue.job(*number);
        if (!job)
            return Failure(Status::NotFound, "no message " + id.toStdString());
        return Json(JobToJson(*job), Status::Ok);
    } catch (const QueueError& error) {
        return Failure(Status::ServiceUnavailable, std::string("the queue: ") + error.what());
    }
}

QHttpServerResponse HttpApi::list(const QHttpServerRequest& request)
{
    if (!authorized(request))
        return Failure(Status::Unauthorized, "a bearer token is needed");
    const QUrlQuery query = request.query();
    // Stays empty when the query names no state, and the queue is then asked without one.
    std::optional<JobState> state;
    if (query.hasQueryItem(QStringLiteral("state"))) {
        const QString word = query.queryItemValue(QStringLiteral("state"));
        state = StateFromWord(word.toStdString());
        if (!state) {
            // The words are gathered from AllStates, so the message follows the states the queue
            // knows.
            std::string states;
            for (const JobState s : AllStates())
                states += (states.empty() ? "" : ", ") + std::string(StateWord(s));
            return Failure(Status::BadRequest, "state \"" + word.toStdString() + "\" is not one of " + states,
                           "state");
        }
    }
    int limit = kDefaultListLimit;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1 || limit > kMaxListLimit)
            return Failure(Status::BadRequest,
                           "limit takes a number from 1 to " + std::to_string(kMaxListLimit), "limit");
    }
    try {
        QJsonArray messages;
        for (const Job& job : m_queue.list(state, limit))
            messages.append(JobToJson(job));
        return Json(QJsonObject{{QStringLiteral("messages"), messages}}, Status::Ok);
    } catch (const QueueError& error) {
        return Failure(Status::ServiceUnavailable, std::string("the queue: ") + error.what());
    }
}

QHttpServerResponse HttpApi::cancel(const QString& id, const QHttpServerRequest& request)
{
    if (!authorized(request))
        return Failure(Status::Unauthorized, "a bearer token is needed");
    const std::optional<qint64> number = JobId(id);
    if (!number)
        return Failure(Status::NotFound, "no message " + id.toStdString());
    try {
        // Tries to cancel first and looks at the job only when that fails. Asking for the state
        // beforehand would leave a gap in which a worker could take the job.
        if (m_queue.cancel(*number))
            return Json(QJsonObject{{QStringLiteral("id"), *number},
                                    {QStringLiteral("state"), QStringLiteral("cancelled")}},
                        Status::Ok);
        // Tells the two reasons for a failed cancel apart: no such job gives 404, and a job that
        // is past being queued gives 409 with the state it has now.
        const std::optional<Job> job = m_queue.job(*number);
        if (!job)
            return Failure(Status::NotFound, "no message " + id.toStdString());
        return Json(QJsonObject{{QStringLiteral("error"), QStringLiteral("the message is no longer queued")},
                                {QStringLiteral("id"), *number},
                                {QStringLiteral("state"), Word(StateWord(job->state))}},
                    Status::Conflict);
    } catch (const QueueError& error) {
        return Failure(Status::ServiceUnavailable, std::string("the queue: ") + error.what());
    }
}

} // namespace mero::gateway
