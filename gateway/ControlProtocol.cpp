/*
 * Turns one line of JSON into a checked ControlRequest, and JSON objects or error texts into reply
 * lines. ParseControlLine works from the outside in: length, JSON object, command, allowed keys,
 * then the values; the first check that fails fills error and returns nullopt. ControlError wraps
 * its text in an object and leaves the line end to ControlLine. No state is kept between calls.
 */
#include "ControlProtocol.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace mero::gateway {

std::optional<ControlRequest> ParseControlLine(const QByteArray& line, std::string& error)
{
    // The size is compared without a line end, which the caller has cut off: 4096 bytes pass, 4097
    // are refused.
    if (line.size() > kControlLineLimit) {
        error = "a line holds at most " + std::to_string(kControlLineLimit) + " bytes";
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    // Valid JSON that is not an object, such as [1], gives no parse error, so it gets a text of
    // its own.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = parseError.error != QJsonParseError::NoError
                    ? "not JSON: " + parseError.errorString().toStdString()
                    : "not a JSON object";
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue command = object.value(QLatin1String("command"));
    if (!command.isString()) {
        error = "no \"command\" text";
        return std::nullopt;
    }
    ControlRequest request;
    const QString name = command.toString();
    if (name == QLatin1String("status"))
        request.command = ControlRequest::Status;
    else if (name == QLatin1String("pause"))
        request.command = ControlRequest::Pause;
    else if (name == QLatin1String("resume"))
        request.command = ControlRequest::Resume;
    else if (name == QLatin1String("hold"))
        request.command = ControlRequest::Hold;
    else if (name == QLatin1String("release"))
        request.command = ControlRequest::Release;
    else {
        error = "unknown command \"" + name.toStdString() + "\"; known: status, pause, resume, hold, release";
        return std::nullopt;
    }
    // A key the command does not take is refused rather than ignored: a pause with a "ttl" fails
    // here.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const bool known = key == QLatin1String("command") ||
                           (request.command != ControlRequest::Status && key == QLatin1String("device")) ||
                           (request.command == ControlRequest::Hold && key == QLatin1String("ttl"));
        if (!known) {
            error = "\"" + name.toStdString() + "\" takes no \"" + key.toStdString() + "\"";
            return std::nullopt;
        }
    }
    if (request.command != ControlRequest::Status) {
        const QJsonValue device = object.value(QLatin1String("device"));
        if (!device.isString() || device.toString().isEmpty()) {
            error = "\"" + name.toStdString() + "\" needs a \"device\"";
            return std::nullopt;
        }
        request.device = device.toString();
    }
    if (object.contains(QLatin1String("ttl"))) {
        const QJsonValue ttl = object.value(QLatin1String("ttl"));
        const double seconds = ttl.isDouble() ? ttl.toDouble() : -1;
        // A ttl that is not a number has become -1 and fails the range; 1.5 fails the floor test;
        // 86400 passes, 86401 does not. Checking before the cast keeps the int exact.
        if (!(seconds >= 1 && seconds <= kMaxHoldSeconds) || std::floor(seconds) != seconds) {
            error = "\"ttl\" takes whole seconds from 1 to " + std::to_string(kMaxHoldSeconds);
            return std::nullopt;
        }
        request.ttlSeconds = static_cast<int>(seconds);
    }
    return request;
}

QByteArray ControlLine(const QJsonObject& object)
{
    // The compact form has no line breaks of its own, so the one added here ends the reply.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray ControlError(const std::string& error)
{
    return ControlLine(
        QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QString::fromStdString(error)}});
}

} // namespace mero::gateway
