/*
 * Turns the JSON body of a request into a JobRequest, and a Job back into JSON. JobFromBody checks
 * in steps: the size, the syntax, the kind, the members against that kind's form, the queue's own
 * members, and last the caller's check. The helpers stop at a bad member by throwing Refused,
 * which JobFromBody catches and hands out as an empty optional with refusal filled in. Forms() is
 * the table that decides which members a kind takes. JobToJson goes the other way and leaves out
 * the passwords.
 */
#include "JobJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <set>

namespace mero::gateway {

namespace {

// A flag of a page and the field it sets: the option of merocli that turns
// it on and the one that turns it off.
struct Flag
{
    const char* on;
    const char* off;
};

// What one kind accepts besides the queue members. The flags body and subject say whether "text"
// and "subject" may be given.
struct KindForm
{
    JobKind kind;
    std::set<std::string> texts;   // members that take a text
    std::set<std::string> secrets; // the secrets themselves (merocli reads them from files)
    std::vector<Flag> flags;
    bool body;
    bool subject;
};

// Each kind needs a row here: JobFromBody uses the row it finds without testing for null.
const std::vector<KindForm>& Forms()
{
    static const std::vector<KindForm> forms = {
        {JobKind::Sms, {"smsc", "to", "type"}, {}, {}, true, false},
        {JobKind::Express, {"dial", "to", "from"}, {}, {}, true, true},
        {JobKind::Fax, {"dial"}, {}, {}, true, true},
        {JobKind::EMail,
         {"dial", "to", "from", "ppp-user", "smtp-mailserver"},
         {"ppp-password"},
         {{"pop3-before-smtp", "no-pop3-before-smtp"}},
         true,
         true},
        {JobKind::Pop3,
         {"dial", "ppp-user", "username", "pop3-mailserver"},
         {"ppp-password", "password"},
         {{"dont-delete", "delete"}},
         false,
         false},
    };
    return forms;
}

// Members that go with any kind. The member loop in JobFromBody skips them, so a name added here
// must also be read after that loop, or it would be accepted and ignored.
const std::set<std::string>& QueueMembers()
{
    static const std::set<std::string> members = {"kind",       "pool",       "device",      "priority",
                                                  "not-before", "expires-at", "max-attempts"};
    return members;
}

struct Refused
{
    BodyRefusal refusal;
};

// Callers count on this not returning: the code after a Refuse uses the value as already checked.
// An empty field means that the body as a whole is refused.
[[noreturn]] void Refuse(const std::string& field, std::string message)
{
    throw Refused{BodyRefusal{field, std::move(message)}};
}

std::string TextMember(const QJsonObject& object, const std::string& name)
{
    const QJsonValue value = object.value(QString::fromStdString(name));
    if (!value.isString())
        Refuse(name, "\"" + name + "\" takes a text");
    return value.toString().toStdString();
}

int IntegerMember(const QJsonObject& object, const std::string& name, int low, int high)
{
    const QJsonValue value = object.value(QString::fromStdString(name));
    // A value that is not a number becomes NaN, which fails both comparisons, so the negated range
    // test refuses it too. The range is tested before the cast because a double outside int's
    // range has no defined conversion. With limits 1 and 100, 3.0 gives 3, while 2.5 and 101 are
    // refused.
    const double number = value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
    if (!(number >= low && number <= high) || std::floor(number) != number)
        Refuse(name, "\"" + name + "\" takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    return static_cast<int>(number);
}

QDateTime TimeMember(const QJsonObject& object, const std::string& name)
{
    // Qt reads a time without a zone as local time, so the result would depend on the machine's
    // setting; hence the separate test for "Z" or an offset at the end.
    static const QRegularExpression zoned(QStringLiteral("(Z|[+-][0-9]{2}:?[0-9]{2})$"));
    const QString text = QString::fromStdString(TextMember(object, name));
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid() || !zoned.match(text).hasMatch())
        Refuse(name, "\"" + name + "\" takes a time as ISO 8601 with its zone (2026-12-20T14:05:09Z)");
    // 14:05:09+01:00 becomes 13:05:09 UTC.
    return time.toUTC();
}

// The message memo's lines: split at CR LF, LF or CR; a line end at the very
// end adds no empty line.
std::string BodyText(const QString& text)
{
    QString plain = text;
    // CR LF has to go first; replacing lone CRs before it would make two line ends of each pair.
    // "a\r\nb\r\n" becomes "a\nb\n" here and "a\nb" after the chop.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // One line end goes, not more: "a\n\n" keeps "a\n".
    if (plain.endsWith(QLatin1Char('\n')))
        plain.chop(1);
    return plain.toStdString();
}

} // namespace

std::optional<JobRequest> JobFromBody(const QByteArray& body, const JobDefaults& defaults,
                                      const RequestCheck& check, BodyRefusal& refusal)
{
    try {
        // Tested before parsing, so an oversized body costs no parse. A body of exactly
        // kMaxBodyBytes passes.
        if (body.size() > kMaxBodyBytes)
            Refuse({}, "the body holds " + std::to_string(body.size()) + " bytes, more than " +
                           std::to_string(kMaxBodyBytes));
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            Refuse({}, "the body is not JSON: " + parseError.errorString().toStdString() + " at byte " +
                           std::to_string(parseError.offset));
        if (!document.isObject())
            Refuse({}, "the body is not a JSON object");
        const QJsonObject object = document.object();

        // The kind is looked up ahead of the loop because it decides which other members are
        // valid.
        if (!object.contains(QLatin1String("kind")))
            Refuse("kind", "\"kind\" is missing: sms, express, fax, email or pop3");
        const std::string word = TextMember(object, "kind");
        const std::optional<JobKind> kind = KindFromWord(word);
        if (!kind)
            Refuse("kind", "\"kind\" \"" + word + "\" is not one of sms, express, fax, email, pop3");
        const KindForm* form = nullptr;
        for (const KindForm& f : Forms()) {
            if (f.kind == *kind)
                form = &f;
        }

        JobRequest request;
        request.kind = *kind;
        request.maxAttempts = defaults.maxAttempts;
        bool flagSeen = false;
        // Each member must find a place or the whole body is refused, so a misspelt name cannot
        // pass unnoticed. "text" for pop3 falls through to the last Refuse, since that form has no
        // body.
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::string name = it.key().toStdString();
            if (QueueMembers().count(name))
                continue;
            if (form->texts.count(name) || form->secrets.count(name)) {
                request.fields[name] = TextMember(object, name);
                continue;
            }
            if (name == "text" && form->body) {
                request.body = BodyText(QString::fromStdString(TextMember(object, name)));
                continue;
            }
            if (name == "subject" && form->subject) {
                request.subject = TextMember(object, name);
                continue;
            }
            bool isFlag = false;
            for (const Flag& flag : form->flags) {
                if (name != flag.on && name != flag.off)
                    continue;
                isFlag = true;
                if (!it.value().isBool())
                    Refuse(name, "\"" + name + "\" takes true or false");
                // Either name may come with true or false, and false means the opposite option.
                // "no-pop3-before-smtp": false compares false with false, so on is true and
                // "pop3-before-smtp" is stored; "dont-delete": false stores "delete".
                const bool on = it.value().toBool() == (name == flag.on);
                // One bool is enough while a form has at most one pair of flags; a second pair in
                // a form would need its own.
                if (flagSeen)
                    Refuse(name,
                           "\"" + std::string(flag.on) + "\" is given twice (also as \"" + flag.off + "\")");
                flagSeen = true;
                request.fields[on ? flag.on : flag.off] = std::string();
            }
            if (isFlag)
                continue;
            // Reached after the known names have failed to match, and serves to give a better
            // hint: "ppp-password-file" is answered with "ppp-password".
            if (name.size() > 5 && name.compare(name.size() - 5, 5, "-file") == 0)
                Refuse(name, "\"" + name + "\": the gateway reads no files; give the secret itself as \"" +
                                 name.substr(0, name.size() - 5) + "\"");
            Refuse(name, "\"" + word + "\" has no field \"" + name + "\"");
        }

        if (object.contains(QLatin1String("pool"))) {
            request.pool = TextMember(object, "pool");
            static const QRegularExpression poolName(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
            if (!poolName.match(QString::fromStdString(request.pool)).hasMatch())
                Refuse("pool", "\"pool\" is not a name of letters, digits, \"_\", \".\" and \"-\"");
        }
        if (object.contains(QLatin1String("device"))) {
            request.device = TextMember(object, "device");
            // The empty test comes first because front() needs at least one character. Just the
            // shape of the path is checked, not whether a device is there.
            if (request.device->empty() || request.device->front() != '/')
                Refuse("device", "\"device\" takes a device's absolute path");
        }
        // A member that is absent leaves the value set before: priority 0 from JobRequest, and the
        // attempts from defaults.
        if (object.contains(QLatin1String("priority")))
            request.priority = IntegerMember(object, "priority", -1000, 1000);
        if (object.contains(QLatin1String("max-attempts")))
            request.maxAttempts = IntegerMember(object, "max-attempts", 1, 100);
        if (object.contains(QLatin1String("not-before")))
            request.notBefore = TimeMember(object, "not-before");
        if (object.contains(QLatin1String("expires-at")))
            request.expiresAt = TimeMember(object, "expires-at");

        // Runs last, so the check sees a complete request with its times in UTC. Its refusal is
        // passed on directly, without a throw.
        if (check) {
            if (std::optional<BodyRefusal> refused = check(request)) {
                refusal = std::move(*refused);
                return std::nullopt;
            }
        }
        return request;
    } catch (const Refused& refused) {
        refusal = refused.refusal;
        return std::nullopt;
    }
}

QJsonObject JobToJson(const Job& job)
{
    const JobRequest& r = job.request;
    QJsonObject fields;
    for (const auto& [name, value] : r.fields) {
        // These names repeat the secrets in Forms(); a secret added there must be added here too,
        // or it would be shown.
        if (name == "password" || name == "ppp-password")
            continue; // secrets are not shown
        // Flags are stored with an empty value, so they are told apart by name. A flag missing
        // from this set would appear as an empty text instead of true.
        static const std::set<std::string> flags = {"pop3-before-smtp", "no-pop3-before-smtp", "dont-delete",
                                                    "delete"};
        if (flags.count(name))
            fields.insert(QString::fromStdString(name), true); // a flag
        else
            fields.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    // A time that was never set becomes null; the others are written in UTC to the whole second.
    auto time = [](const QDateTime& t) {
        return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODate)) : QJsonValue();
    };
    QJsonObject object{
        {QStringLiteral("id"), job.id},
        {QStringLiteral("kind"),
         QString::fromLatin1(KindWord(r.kind).data(), static_cast<qsizetype>(KindWord(r.kind).size()))},
        {QStringLiteral("state"), QString::fromLatin1(StateWord(job.state).data(),
                                                      static_cast<qsizetype>(StateWord(job.state).size()))},
        {QStringLiteral("attempts"), job.attempts},
        {QStringLiteral("max-attempts"), r.maxAttempts},
        {QStringLiteral("pool"), QString::fromStdString(r.pool)},
        {QStringLiteral("priority"), r.priority},
        {QStringLiteral("created"), time(job.createdAt)},
        {QStringLiteral("updated"), time(job.updatedAt)},
        {QStringLiteral("fields"), fields},
    };
    // The optional members are left out when they have no value, rather than written as null.
    if (r.device)
        object.insert(QStringLiteral("device"), QString::fromStdString(*r.device));
    if (r.subject)
        object.insert(QStringLiteral("subject"), QString::fromStdString(*r.subject));
    if (r.notBefore)
        object.insert(QStringLiteral("not-before"), time(*r.notBefore));
    if (r.expiresAt)
        object.insert(QStringLiteral("expires-at"), time(*r.expiresAt));
    if (!job.lastError.isEmpty())
        object.insert(QStringLiteral("last-error"), job.lastError);
    return object;
}

} // namespace mero::gateway
