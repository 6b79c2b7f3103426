// merod's HTTP interface on a real SQLite queue, asked over a real TCP
// connection: the token, the body's refusals, the idempotency key, the
// answers of each route, that nothing refused reaches the queue, and the
// jobs of many clients at once committed together.

#include "HttpApi.h"
#include "Queue.h"
#include "RequestCheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>
#include <sys/stat.h>

using namespace mero::gateway;

namespace {

// HttpFixture hands this token to the server, and both ask and burst send it back as "Bearer" plus
// the token. The row "wrong" of tokenIsNeeded_data spells it out again with only the last letter
// in upper case, so a change here needs the same change there.
const QByteArray kToken = "s3cret-token-for-the-test";

// ask fills all the fields, while burst leaves contentType and authenticate empty. A body that is
// no JSON object leaves json empty, so looking up a key in it gives an empty text or 0 rather than
// an error.
struct Answer
{
    int status = 0; // 0: no answer (the connection was dropped)
    QJsonObject json;
    QByteArray body;
    QByteArray contentType;
    QByteArray authenticate; // WWW-Authenticate
};

// A test builds one of these for itself, or one per data row, each with a new temporary folder and
// database. That is why the tests can compare the queue's whole length with the number of jobs
// they sent.
class HttpFixture
{
public:
    // The result of listen is kept instead of checked here, because a failed QVERIFY would only
    // leave the constructor and the test would run on. Each test therefore checks listening()
    // first and prints error() if it is false.
    HttpFixture()
    {
        m_queue = Queue::Open(QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("queue.sqlite")),
                              QStringLiteral("http-test"));
        HttpApi::Sources sources;
        // This exact text is what metricsAndHealth compares with the whole answer of /metrics, so
        // the two must change together.
        sources.metrics = [] { return QByteArray("mero_jobs_unknown 0\n"); };
        sources.health = [](QJsonObject& shown) {
            shown.insert(QStringLiteral("modems"), 0);
            return true;
        };
        m_api = std::make_unique<HttpApi>(*m_queue, kToken, JobDefaults{}, JobRequestCheck(), sources);
        std::string error;
        // Port 0 lets the system choose a free port, so test programs running side by side do not
        // collide. The requests take the chosen one from the server's port().
        m_listening = m_api->listen(QHostAddress::LocalHost, 0, error);
        m_error = QString::fromStdString(error);
    }

    bool listening() const { return m_listening; }
    QString error() const { return m_error; }
    Queue& queue() { return *m_queue; }
    quint16 port() const { return m_api->port(); }
    // The constructor opens this same file for the queue. failedBatch uses the path to reach the
    // database through a second connection, so the file name must be the same in both places.
    QString databasePath() const { return m_dir.filePath(QStringLiteral("queue.sqlite")); }

    // Sends every request at once, each on a connection of its own (clients
    // of QNetworkAccessManager's, several at a time each), and waits for
    // all the answers.
    std::vector<Answer> burst(const std::vector<std::pair<QByteArray, QByteArray>>& requests) // body, key
    {
        // A manager is the parent of the replies it makes and deletes them when it goes. The
        // managers must therefore live until all the answers are read, which holding them in this
        // vector until the return ensures.
        std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
        std::vector<QNetworkReply*> replies;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // QNetworkAccessManager opens at most six HTTP/1.1 connections to one host at a time
            // and queues the rest. A new manager for every sixth request keeps all of them under
            // way at once: 64 requests make 11 managers, the last with four requests.
            if (i % 6 == 0)
                clients.push_back(std::make_unique<QNetworkAccessManager>());
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(port())));
            request.setRawHeader("Authorization", "Bearer " + kToken);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            // An empty key means that the header is not sent at all, which is different from
            // sending it with an empty value.
            if (!requests[i].second.isEmpty())
                request.setRawHeader("Idempotency-Key", requests[i].second);
            replies.push_back(clients.back()->post(request, requests[i].first));
        }
        std::vector<Answer> answers;
        // Replies are read in the order of sending, not of arrival, so answers[i] belongs to
        // requests[i]. Waiting for one runs the event loop, in which the others go on too; one
        // that has finished by its turn will not signal again, so it must not be waited for.
        for (QNetworkReply* reply : replies) {
            if (!reply->isFinished()) {
                QSignalSpy finished(reply, &QNetworkReply::finished);
                finished.wait(20000);
            }
            Answer answer;
            // Without a status line, after a dropped connection or a wait that ran out, the
            // attribute is an invalid QVariant and toInt gives the 0 that Answer describes.
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
            answer.json = QJsonDocument::fromJson(answer.body).object();
            answers.push_back(answer);
            reply->deleteLater();
        }
        return answers;
    }

    // Sends one request and returns only when it is answered or 20 seconds are over, so tests read
    // as a plain sequence. With token false, a caller can send an Authorization header of its own
    // through headers, or none at all. A content type goes along only with a body that is not
    // empty.
    Answer ask(const QByteArray& method, const QString& path, const QByteArray& body = {},
               const QList<QPair<QByteArray, QByteArray>>& headers = {}, bool token = true)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_api->port()).arg(path)));
        if (token)
            request.setRawHeader("Authorization", "Bearer " + kToken);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // These are set last, and setRawHeader replaces an earlier value of the same name, so a
        // caller's header wins over the ones set above.
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // The spy sees only signals sent after it was made. A wait on a reply that had already
        // finished would sit out the full 20 seconds, hence the check.
        if (!reply->isFinished())
            finished.wait(20000);
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.json = QJsonDocument::fromJson(answer.body).object();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer.authenticate = reply->rawHeader("WWW-Authenticate");
        reply->deleteLater();
        return answer;
    }

private:
    // Members are destroyed in reverse order: the server goes before the queue it was built on,
    // and the folder goes last, when the database in it is no longer open. Keep this order when
    // adding members.
    QTemporaryDir m_dir;
    std::unique_ptr<Queue> m_queue;
    std::unique_ptr<HttpApi> m_api;
    QNetworkAccessManager m_network;
    bool m_listening = false;
    QString m_error;
};

// Builds a complete SMS request that is accepted as long as the text is. The default number is
// compared literally in acceptsEveryKind_data and getListCancel.
QByteArray Sms(const QString& text, const QString& to = QStringLiteral("491701234567"))
{
    return QJsonDocument(QJsonObject{{"kind", "sms"}, {"to", to}, {"text", text}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs each slot as a test and calls the slot of the same name ending in _data first, if
// there is one; the test then runs once for each row.
class TestHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokenIsNeeded_data();
    void tokenIsNeeded();
    void refusedBodies_data();
    void refusedBodies();
    void oversizedBody();
    void acceptsEveryKind_data();
    void acceptsEveryKind();
    void sameKeySameJob();
    void burstAllCommitted();
    void burstSameKey();
    void failedBatch();
    void getListCancel();
    void metricsAndHealth();
    void tokenFile_data();
    void tokenFile();
    void sameToken();
};

// Near misses of the right header: a change of case in one letter, a beginning, one character too
// many, the right token under another scheme, and a scheme without a token. A comparison that is
// cut short or ignores case would let one of them through.
void TestHttp::tokenIsNeeded_data()
{
    QTest::addColumn<QByteArray>("authorization"); // empty: none sent
    QTest::newRow("none") << QByteArray();
    QTest::newRow("wrong") << QByteArray("Bearer s3cret-token-for-the-tesT");
    QTest::newRow("prefix of it") << QByteArray("Bearer s3cret");
    QTest::newRow("longer") << QByteArray("Bearer " + kToken + "x");
    QTest::newRow("other scheme") << QByteArray("Basic " + kToken);
    QTest::newRow("scheme alone") << QByteArray("Bearer ");
}

// Seven requests are made for each row, and every one must get 401. The path that does not exist
// is among them: the token is asked for before the path is judged, so a caller without it does not
// learn which routes there are.
void TestHttp::tokenIsNeeded()
{
    QFETCH(QByteArray, authorization);
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    for (const auto& [method, path] :
         std::vector<std::pair<QByteArray, QString>>{{"POST", "/v1/messages"},
                                                     {"GET", "/v1/messages"},
                                                     {"GET", "/v1/messages/1"},
                                                     {"DELETE", "/v1/messages/1"},
                                                     {"GET", "/metrics"},
                                                     {"GET", "/healthz"},
                                                     {"GET", "/nowhere"}}) {
        // The last argument keeps ask from adding the right token, which in the row "none" would
        // be the only one sent. The POST carries a valid body, so the token is the only reason to
        // refuse it.
        const Answer answer =
            http.ask(method, path, method == "POST" ? Sms("hi") : QByteArray(), headers, false);
        QVERIFY2(answer.status == 401,
                 qPrintable(method + " " + path + ": " + QString::number(answer.status)));
        QVERIFY2(answer.authenticate.startsWith("Bearer"), qPrintable(method + " " + path));
    }
    QVERIFY(http.queue().list(std::nullopt).empty());
}

// Each row is broken in one way, so that the field and the error text can be tied to that cause.
// The texts are only parts of the messages, and the wording around them may change without
// touching the rows.
void TestHttp::refusedBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("field"); // the field the answer names
    QTest::addColumn<QString>("says");  // part of the error

    auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    QTest::newRow("not JSON") << QByteArray("{\"kind\":") << ""
                              << "not JSON";
    QTest::newRow("an array") << QByteArray("[1]") << ""
                              << "not a JSON object";
    // One space instead of no bytes: ask leaves out the content type for an empty body, and this
    // row is to be refused by the JSON parser with the usual headers in place.
    QTest::newRow("empty") << QByteArray(" ") << ""
                           << "not JSON";
    QTest::newRow("no kind") << json({{"to", "1"}}) << "kind"
                             << "missing";
    QTest::newRow("unknown kind") << json({{"kind", "telex"}}) << "kind"
                                  << "\"telex\" is not one of";
    QTest::newRow("kind not text") << json({{"kind", 3}}) << "kind"
                                   << "takes a text";
    QTest::newRow("unknown field") << json({{"kind", "sms"}, {"to", "1"}, {"color", "red"}}) << "color"
                                   << "has no field";
    // The field subject is accepted for the kind express in acceptsEveryKind_data, so what is
    // refused here is its use with an SMS, not the name as such.
    QTest::newRow("field of another page")
        << json({{"kind", "sms"}, {"to", "1"}, {"subject", "x"}}) << "subject"
        << "has no field";
    QTest::newRow("a file of the daemon's")
        << json({{"kind", "pop3"}, {"password-file", "/etc/shadow"}}) << "password-file"
        << "reads no files";
    // These are the digits of Sms's default number, sent as a JSON number. The value would do as
    // text; its type is refused, and no conversion is tried.
    QTest::newRow("number as text") << json({{"kind", "sms"}, {"to", 491701234567.0}}) << "to"
                                    << "takes a text";
    QTest::newRow("flag not boolean")
        << json({{"kind", "email"}, {"pop3-before-smtp", "yes"}}) << "pop3-before-smtp"
        << "true or false";
    // Both entries say the same thing, that nothing is to be deleted, yet they are refused as one
    // flag given twice. QJsonObject keeps its keys sorted, so "delete" stands first in the body
    // and "dont-delete", which the answer names, second.
    QTest::newRow("flag twice") << json({{"kind", "pop3"}, {"dont-delete", true}, {"delete", false}})
                                << "dont-delete"
                                << "given twice";
    QTest::newRow("time without zone")
        << json({{"kind", "sms"}, {"to", "1"}, {"expires-at", "2026-12-20T10:00:00"}}) << "expires-at"
        << "ISO 8601";
    QTest::newRow("priority") << json({{"kind", "sms"}, {"to", "1"}, {"priority", 1.5}}) << "priority"
                              << "whole number";
    QTest::newRow("pool") << json({{"kind", "sms"}, {"to", "1"}, {"pool", "a b"}}) << "pool"
                          << "not a name";

    // merocli's refusal rules for what goes to the modem.
    QTest::newRow("SMS over 160") << Sms(QString(161, QLatin1Char('x'))) << "text"
                                  << "160";
    QTest::newRow("SMS number with letters") << Sms("hi", "0170abc") << "to"
                                             << "digits";
    // A hex escape takes in every hex digit that follows it. The letter z ends it after 01; with a
    // b in its place the compiler would read the single character 0x1b.
    QTest::newRow("control character") << Sms(QStringLiteral("a\x01z")) << "text"
                                       << "control";
    QTest::newRow("outside code page 1252") << Sms(QStringLiteral("\u2713")) << "text"
                                            << "1252";
    // Quotes and semicolons are refused by field, not everywhere: the express row of
    // acceptsEveryKind_data has both in its subject and is taken.
    QTest::newRow("quote in a field") << json({{"kind", "express"}, {"to", "a\"b"}, {"text", "x"}}) << "to"
                                      << "double quote";
    QTest::newRow("semicolon in a field") << json({{"kind", "fax"}, {"dial", "1;2"}, {"text", "x"}}) << "dial"
                                          << "semicolon";
    // Only the field is at fault here. Line breaks in the text of a message are accepted, as the
    // express row of acceptsEveryKind_data shows.
    QTest::newRow("line break in a field")
        << json({{"kind", "email"}, {"to", "a@b\nc"}, {"text", "x"}}) << "to"
        << "line break";
    QTest::newRow("SMS type not offered")
        << json({{"kind", "sms"}, {"to", "1"}, {"type", "fancy"}, {"text", "x"}}) << "type"
        << "not one of";
}

void TestHttp::refusedBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, field);
    QFETCH(QString, says);
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    const Answer answer = http.ask("POST", QStringLiteral("/v1/messages"), body);
    QCOMPARE(answer.status, 400);
    // A missing "field" reads as an empty text, so the rows for bodies that are no JSON object
    // pass whether the answer leaves the key out or sends it empty.
    QCOMPARE(answer.json.value(QLatin1String("field")).toString(), field);
    const QString error = answer.json.value(QLatin1String("error")).toString();
    QVERIFY2(error.contains(says), qPrintable(error));
    QVERIFY(http.queue().list(std::nullopt).empty());
}

void TestHttp::oversizedBody()
{
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    // Just over the limit: answered.
    const QByteArray over = Sms(QString(kMaxBodyBytes, QLatin1Char('x')));
    // The text alone is kMaxBodyBytes long, and the JSON around it takes the body over the limit.
    // The answer 413 also shows that the size is judged before the SMS rules, since a text over
    // 160 characters would otherwise give 400.
    QCOMPARE(http.ask("POST", QStringLiteral("/v1/messages"), over).status, 413);
    // Far beyond it: the connection is dropped before the body is read whole.
    const QByteArray far = Sms(QString(4 * 1024 * 1024, QLatin1Char('x')));
    const int status = http.ask("POST", QStringLiteral("/v1/messages"), far).status;
    // Whether the client still reads a 413 or only sees the connection close depends on how far
    // its sending has got, so both count as a refusal.
    QVERIFY2(status == 0 || status == 413, qPrintable(QString::number(status)));
    QVERIFY(http.queue().list(std::nullopt).empty());
    // The server goes on answering.
    QCOMPARE(http.ask("POST", QStringLiteral("/v1/messages"), Sms("after")).status, 202);
}

// Here field and value name one entry of the stored job, which may differ from what was sent: a
// flag is stored under its own name with an empty value.
void TestHttp::acceptsEveryKind_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    // 160 characters is the longest text accepted; refusedBodies_data has the other side of the
    // limit with 161.
    QTest::newRow("sms") << Sms(QString(160, QLatin1Char('y'))) << "to"
                         << "491701234567";
    QTest::newRow("express") << json({{"kind", "express"},
                                      {"to", "Ann"},
                                      {"from", "Ops"},
                                      {"subject", "s; \"q\""},
                                      {"text", "line 1\r\nline 2"}})
                             << "from"
                             << "Ops";
    QTest::newRow("fax") << json({{"kind", "fax"}, {"dial", "0301234"}, {"text", "x"}}) << "dial"
                         << "0301234";
    // A false flag is stored under the opposite name: pop3-before-smtp set to false becomes the
    // field no-pop3-before-smtp.
    QTest::newRow("email, pop3 before smtp off") << json({{"kind", "email"},
                                                          {"to", "a@b.invalid"},
                                                          {"ppp-password", "pw"},
                                                          {"pop3-before-smtp", false},
                                                          {"text", "x"}})
                                                 << "no-pop3-before-smtp"
                                                 << "";
    QTest::newRow("pop3")
        << json({{"kind", "pop3"}, {"username", "u"}, {"password", "p"}, {"dont-delete", true}})
        << "dont-delete"
        << "";
}

// The job is checked twice, directly in the queue for what was stored and through GET for what is
// shown, because the stored request holds passwords that the answer must leave out.
void TestHttp::acceptsEveryKind()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, field);
    QFETCH(QString, value);
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    const Answer answer = http.ask("POST", QStringLiteral("/v1/messages"), body);
    QVERIFY2(answer.status == 202, answer.body.constData());
    QCOMPARE(answer.json.value(QLatin1String("state")).toString(), QStringLiteral("queued"));
    const qint64 id = answer.json.value(QLatin1String("id")).toInteger();
    // The answer came after the commit: the job is there, as sent.
    const std::optional<Job> job = http.queue().job(id);
    QVERIFY(job);
    // at throws when the field is missing. An access that returned an empty text instead would
    // hide a lost flag, since the flag rows expect an empty value.
    QCOMPARE(QString::fromStdString(job->request.fields.at(field.toStdString())), value);
    // The row was sent with a carriage return and a line feed; the queue holds the line feed
    // alone.
    if (job->request.kind == JobKind::Express)
        QCOMPARE(job->request.body, std::string("line 1\nline 2"));
    // GET shows no secret.
    const Answer shown = http.ask("GET", QStringLiteral("/v1/messages/%1").arg(id));
    QCOMPARE(shown.status, 200);
    // The password of the email row is looked for by its value. That of the pop3 row is a single
    // letter which could occur anywhere, so the field name is looked for instead.
    QVERIFY(!shown.body.contains("\"pw\"") && !shown.body.contains("password"));
}

// 202 means a new job and 200 one that was already there. The three requests have the same text,
// so only the key can make the difference: two keys leave two jobs.
void TestHttp::sameKeySameJob()
{
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    const QList<QPair<QByteArray, QByteArray>> key{{"Idempotency-Key", "alert-42"}};
    const Answer first = http.ask("POST", QStringLiteral("/v1/messages"), Sms("disk full"), key);
    QCOMPARE(first.status, 202);
    const Answer again = http.ask("POST", QStringLiteral("/v1/messages"), Sms("disk full"), key);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.json.value(QLatin1String("id")).toInteger(),
             first.json.value(QLatin1String("id")).toInteger());
    const Answer other =
        http.ask("POST", QStringLiteral("/v1/messages"), Sms("disk full"), {{"Idempotency-Key", "alert-43"}});
    QCOMPARE(other.status, 202);
    QVERIFY(other.json.value(QLatin1String("id")).toInteger() !=
            first.json.value(QLatin1String("id")).toInteger());
    QCOMPARE(http.queue().list(std::nullopt).size(), std::size_t(2));
}

void TestHttp::burstAllCommitted()
{
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    std::vector<std::pair<QByteArray, QByteArray>> requests;
    for (int i = 0; i < 64; ++i)
        requests.push_back({Sms(QStringLiteral("burst %1").arg(i)), {}});
    const std::vector<Answer> answers = http.burst(requests);
    std::set<qint64> ids;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        QCOMPARE(answers[i].status, 202);
        const qint64 id = answers[i].json.value(QLatin1String("id")).toInteger();
        // insert reports false for an id seen before, which would mean that two answers named the
        // same job.
        QVERIFY(ids.insert(id).second);
        // Each answer names its own request's job.
        const std::optional<Job> job = http.queue().job(id);
        QVERIFY(job);
        // The text carries the index of its request. An id handed to the wrong client within a
        // batch would lead to a job with another number in its text.
        QCOMPARE(QString::fromStdString(job->request.body), QStringLiteral("burst %1").arg(i));
        QCOMPARE(job->state, JobState::Queued);
    }
    QCOMPARE(http.queue().list(std::nullopt).size(), std::size_t(64));
}

void TestHttp::burstSameKey()
{
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    // Sixteen of one key among others with keys of their own, all at once:
    // many of each land in one transaction.
    std::vector<std::pair<QByteArray, QByteArray>> requests;
    // Even numbers share the key "alert-7" and odd ones get their own, such as "other-1", which
    // makes 16 requests of each sort. The texts all differ, so a repeated key is recognised even
    // with another body.
    for (int i = 0; i < 32; ++i)
        requests.push_back({Sms(QStringLiteral("key %1").arg(i)),
                            i % 2 == 0 ? QByteArray("alert-7") : "other-" + QByteArray::number(i)});
    const std::vector<Answer> answers = http.burst(requests);
    std::set<qint64> shared;
    std::set<qint64> others;
    int created = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const qint64 id = answers[i].json.value(QLatin1String("id")).toInteger();
        if (i % 2 == 0) {
            // Which of the sixteen is first is not fixed, so each may get 202 or 200. The count of
            // 202 answers must still come to one.
            QVERIFY2(answers[i].status == 202 || answers[i].status == 200, answers[i].body.constData());
            created += answers[i].status == 202 ? 1 : 0;
            shared.insert(id);
        } else {
            QCOMPARE(answers[i].status, 202);
            others.insert(id);
        }
    }
    QCOMPARE(created, 1);
    QCOMPARE(shared.size(), std::size_t(1));
    QCOMPARE(others.size(), std::size_t(16));
    // begin() may be dereferenced because the comparison above has left the test unless the set
    // holds exactly one id.
    QVERIFY(!others.count(*shared.begin()));
    // Sixteen jobs with keys of their own and one for the shared key.
    QCOMPARE(http.queue().list(std::nullopt).size(), std::size_t(17));
    // The job is the one the first of them that was committed brought.
    const std::optional<Job> job = http.queue().job(*shared.begin());
    QVERIFY(job);
    QVERIFY(QString::fromStdString(job->request.body).startsWith(QLatin1String("key ")));
}

// A batch is one transaction, so a single insert that fails must undo the other seven and give all
// eight clients 503. The requests are written over plain sockets, because the test has to decide
// when the server gets to read them.
void TestHttp::failedBatch()
{
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    {
        // The database itself refuses one job of the batch.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuser"));
        db.setDatabaseName(http.databasePath());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(
            q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON jobs WHEN NEW.body = 'refuse me' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")),
            qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuser"));

    // Every client is connected, and all requests are with the server,
    // before it reads any: they are read in one pass and make one batch.
    constexpr int kClients = 8;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < kClients; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, http.port());
        QVERIFY(sockets.back()->waitForConnected(5000));
    }
    // waitForConnected needs only the system's side of the connection. This wait runs the event
    // loop, so that the server can accept the connections before any request is written.
    QTest::qWait(100);
    for (int i = 0; i < kClients; ++i) {
        const QByteArray body = Sms(i == 5 ? QStringLiteral("refuse me") : QStringLiteral("fine %1").arg(i));
        sockets[i]->write("POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
                          "\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // This waits on the one socket without running the event loop, so the requests gather
        // until QTRY_VERIFY_WITH_TIMEOUT below lets the loop turn.
        QVERIFY(sockets[i]->waitForBytesWritten(5000));
    }
    // The connections stay open after the answer, so its end is recognised by the closing brace of
    // the JSON body after the blank line. peek leaves the bytes in place for the readAll that
    // follows.
    const auto answered = [&sockets] {
        for (const auto& socket : sockets) {
            const QByteArray seen = socket->peek(socket->bytesAvailable());
            if (!seen.contains("\r\n\r\n") || !seen.endsWith('}'))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 20000);
    for (const auto& socket : sockets) {
        const QByteArray answer = socket->readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 503"), answer.constData());
        QVERIFY2(answer.contains("refused by the test"), answer.constData());
    }
    QVERIFY(http.queue().list(std::nullopt).empty());

    // The queue takes jobs again once the cause is gone, and the failed
    // batch left nothing half done.
    const Answer after = http.ask("POST", QStringLiteral("/v1/messages"), Sms(QStringLiteral("after")));
    // The trigger is still in the database; it lets this job pass because the text is not "refuse
    // me".
    QCOMPARE(after.status, 202);
    QCOMPARE(http.queue().list(std::nullopt).size(), std::size_t(1));
}

void TestHttp::getListCancel()
{
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    const qint64 a = http.ask("POST", QStringLiteral("/v1/messages"), Sms("a")).json.value("id").toInteger();
    const qint64 b = http.ask("POST", QStringLiteral("/v1/messages"), Sms("b")).json.value("id").toInteger();

    const Answer cancelled = http.ask("DELETE", QStringLiteral("/v1/messages/%1").arg(a));
    QCOMPARE(cancelled.status, 200);
    QCOMPARE(cancelled.json.value("state").toString(), QStringLiteral("cancelled"));
    const Answer twice = http.ask("DELETE", QStringLiteral("/v1/messages/%1").arg(a));
    // Cancelling twice is a conflict, not a success, and the answer still tells the state the job
    // is in.
    QCOMPARE(twice.status, 409);
    QCOMPARE(twice.json.value("state").toString(), QStringLiteral("cancelled"));

    const Answer queued = http.ask("GET", QStringLiteral("/v1/messages?state=queued"));
    QCOMPARE(queued.status, 200);
    const QJsonArray list = queued.json.value("messages").toArray();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("id").toInteger(), b);
    // Without a state, the cancelled job is listed along with the queued one.
    QCOMPARE(http.ask("GET", QStringLiteral("/v1/messages")).json.value("messages").toArray().size(), 2);
    QCOMPARE(http.ask("GET", QStringLiteral("/v1/messages?limit=1")).json.value("messages").toArray().size(),
             1);

    const Answer one = http.ask("GET", QStringLiteral("/v1/messages/%1").arg(b));
    QCOMPARE(one.json.value("kind").toString(), QStringLiteral("sms"));
    QCOMPARE(one.json.value("fields").toObject().value("to").toString(), QStringLiteral("491701234567"));

    // An id that is no number or is negative counts as not found, like an unknown one. A bad value
    // in the query is answered with 400 instead, as the checks below show.
    for (const QString& path : {QStringLiteral("/v1/messages/999"), QStringLiteral("/v1/messages/x"),
                                QStringLiteral("/v1/messages/-1"), QStringLiteral("/v2/messages")})
        QVERIFY2(http.ask("GET", path).status == 404, qPrintable(path));
    QCOMPARE(http.ask("DELETE", QStringLiteral("/v1/messages/999")).status, 404);
    const Answer badState = http.ask("GET", QStringLiteral("/v1/messages?state=lost"));
    QCOMPARE(badState.status, 400);
    QCOMPARE(badState.json.value("field").toString(), QStringLiteral("state"));
    QCOMPARE(http.ask("GET", QStringLiteral("/v1/messages?limit=0")).status, 400);
}

// The fixture's two sources supply the answers: the metrics text must arrive byte for byte, and a
// health source returning true must give 200 and "ok". The version in the content type is that of
// the Prometheus text format.
void TestHttp::metricsAndHealth()
{
    HttpFixture http;
    QVERIFY2(http.listening(), qPrintable(http.error()));
    const Answer metrics = http.ask("GET", QStringLiteral("/metrics"));
    QCOMPARE(metrics.status, 200);
    QVERIFY2(metrics.contentType.startsWith("text/plain; version=0.0.4"), metrics.contentType.constData());
    QCOMPARE(metrics.body, QByteArray("mero_jobs_unknown 0\n"));
    const Answer health = http.ask("GET", QStringLiteral("/healthz"));
    QCOMPARE(health.status, 200);
    QCOMPARE(health.json.value("status").toString(), QStringLiteral("ok"));
}

void TestHttp::tokenFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected"); // the token, or "refused: " and part of the reason
    QTest::newRow("0600") << QByteArray("abc\n") << 0600 << "abc";
    // Only the first line counts, and the spaces around the token are removed.
    QTest::newRow("0400, spaces around") << QByteArray("  abc  \nsecond line\n") << 0400 << "abc";
    QTest::newRow("group may read") << QByteArray("abc\n") << 0640 << "refused: has mode 0640";
    QTest::newRow("others may read") << QByteArray("abc\n") << 0604 << "refused: has mode 0604";
    QTest::newRow("empty") << QByteArray("\n") << 0600 << "refused: holds no token";
    QTest::newRow("too long") << QByteArray(5000, 'a') << 0600 << "refused: more than 4096 bytes";
}

void TestHttp::tokenFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("token"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Setting the mode after writing makes it exact whatever the umask is, and lets a file be
    // filled that ends up read-only.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
    std::string error;
    const std::optional<QByteArray> token = LoadTokenFile(path, error);
    if (expected.startsWith(QLatin1String("refused: "))) {
        QVERIFY(!token);
        // The prefix "refused: " is nine characters long; what follows it must occur in the error.
        QVERIFY2(QString::fromStdString(error).contains(expected.mid(9)), error.c_str());
    } else {
        QVERIFY2(token, error.c_str());
        QCOMPARE(QString::fromLatin1(*token), expected);
    }
    // In every row, a folder and a path that does not exist must be refused as well.
    QVERIFY(!LoadTokenFile(dir.path(), error));
    QVERIFY(!LoadTokenFile(dir.filePath(QStringLiteral("none")), error));
}

void TestHttp::sameToken()
{
    QVERIFY(SameToken("abc", "abc"));
    QVERIFY(!SameToken("abc", "abd"));
    QVERIFY(!SameToken("ab", "abc"));
    QVERIFY(!SameToken("abc", "ab"));
    QVERIFY(!SameToken("", "a"));
    // The lengths are given because the constructor would otherwise stop at the zero byte. A
    // comparison that stopped there too would take both tokens for "a".
    QVERIFY(!SameToken(QByteArray("a\0b", 3), QByteArray("a\0c", 3)));
}

// Makes a QCoreApplication, whose event loop the network needs, without asking for a display.
QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
