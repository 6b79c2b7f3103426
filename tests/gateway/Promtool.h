#pragma once

// The Prometheus project's own checker of the text format, run on metrics a
// test has read: what it objects to, or nothing. Without promtool installed
// (scripts/setup-debian.sh --tests installs it) that is the objection.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

inline QByteArray PromtoolObjections(const QByteArray& text)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return "promtool is not installed (scripts/setup-debian.sh --tests)";
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!check.waitForStarted())
        return "promtool did not start";
    check.write(text);
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
        return "promtool did not finish";
    const QByteArray said = (check.readAllStandardOutput() + check.readAllStandardError()).trimmed();
    if (check.exitCode() != 0 && said.isEmpty())
        return "promtool failed";
    return said;
}
