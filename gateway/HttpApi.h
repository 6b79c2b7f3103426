#pragma once

// merod's HTTP interface (Qt HttpServer), version 1:
//
//   POST   /v1/messages          a job from a JSON body (JobJson.h); 202 {"id","state"} once it is
//                                committed; an Idempotency-Key header names it: the same key again
//                                answers 200 with the same id and queues nothing. The jobs that
//                                come while a commit is under way are committed together in one
//                                transaction after it, and each is answered after that commit; when
//                                it fails, every one of them is answered 503 and none is queued
//   GET    /v1/messages/{id}     the job
//   GET    /v1/messages?state=S  the jobs in state S (all without), newest first; limit=N (100)
//   DELETE /v1/messages/{id}     cancels a queued job: 200; 409 when it is no longer queued
//   GET    /metrics              the figures in the Prometheus text format
//   GET    /healthz              200 while the queue answers, else 503
//
// Every request carries "Authorization: Bearer TOKEN"; without the right
// token the answer is 401 and nothing is done. A refused body is 400 with
// {"error","field"}; a body over 64 KiB is 413; the queue failing is 503.

#include "JobJson.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QHttpServerResponse;

namespace mero::gateway {

class Queue;

// The first line of the token file, when the file is a regular file that
// only its owner may read or write (mode 0600 or 0400) and the token is not
// empty; error says why not.
std::optional<QByteArray> LoadTokenFile(const QString& path, std::string& error);

// Whether the two are equal, in a time that does not depend on where they
// differ.
bool SameToken(const QByteArray& given, const QByteArray& expected);

class HttpApi : public QObject
{
public:
    struct Sources
    {
        std::function<QByteArray()> metrics;
        // Whether the gateway is healthy, and what /healthz shows of it.
        std::function<bool(QJsonObject&)> health;
    };

    HttpApi(Queue& queue, QByteArray token, JobDefaults defaults, RequestCheck check, Sources sources,
            QObject* parent = nullptr);
    ~HttpApi() override;

    // Listens on address:port (port 0: any free one); false with error when it cannot.
    bool listen(const QHostAddress& address, quint16 port, std::string& error);
    quint16 port() const { return m_port; }

private:
    bool authorized(const QHttpServerRequest& request) const;
    void post(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    // Commits the jobs waiting for it in one transaction and answers them.
    void commitPending();
    QHttpServerResponse get(const QString& id, const QHttpServerRequest& request);
    QHttpServerResponse list(const QHttpServerRequest& request);
    QHttpServerResponse cancel(const QString& id, const QHttpServerRequest& request);

    Queue& m_queue;
    QByteArray m_token;
    JobDefaults m_defaults;
    RequestCheck m_check;
    Sources m_sources;
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    struct Pending;
    std::vector<Pending> m_pending;
    bool m_commitQueued = false;
};

} // namespace mero::gateway
