#pragma once

// merocli run as a script runs it, in a process of its own, against simulated
// modems on pseudo-terminals in a folder of the test's own, with the serial
// lock files in the test's lock folder.

#include "ParameterSet.h"
#include "SimModem.h"
#include "TestScratch.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QStringList outLines() const
    {
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The JSON objects on standard output, one a line.
    std::vector<QJsonObject> objects() const
    {
        std::vector<QJsonObject> found;
        for (const QByteArray& line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                qWarning("not a JSON object: %s", line.constData());
            found.push_back(document.object());
        }
        return found;
    }
};

// The "result" member of a JSON report.
inline QJsonObject Result(const QJsonObject& report)
{
    return report.value(QStringLiteral("result")).toObject();
}

inline QProcessEnvironment CliEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MERO_LOCK_DIR"), ScratchLockFolder());
    return environment;
}

// Starts merocli with arguments; input goes to its standard input, which is
// then closed.
inline void StartCli(QProcess& process, const QStringList& arguments, const QByteArray& input = {},
                     const QProcessEnvironment& environment = CliEnvironment())
{
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MEROCLI_PROGRAM), arguments);
    if (process.waitForStarted(10000)) {
        if (!input.isEmpty())
            process.write(input);
        process.closeWriteChannel();
    }
}

inline CliRun FinishCli(QProcess& process, int timeoutMs = 120000)
{
    CliRun run;
    if (!process.waitForFinished(timeoutMs)) {
        qWarning("merocli did not end within %d ms", timeoutMs);
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline CliRun RunCli(const QStringList& arguments, const QByteArray& input = {},
                     const QProcessEnvironment& environment = CliEnvironment())
{
    QProcess process;
    StartCli(process, arguments, input, environment);
    return FinishCli(process);
}

// Simulated modems, each linked at a name in a folder of its own.
struct ModemShelf
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<mero::sim::SimModem>> modems;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    mero::sim::SimModem& add(const QString& name)
    {
        modems.push_back(std::make_unique<mero::sim::SimModem>(path(name).toStdString()));
        return *modems.back();
    }
    mero::sim::SimModem& started(const QString& name)
    {
        mero::sim::SimModem& modem = add(name);
        modem.start();
        return modem;
    }
};

inline QString Device(const mero::sim::SimModem& modem)
{
    return QString::fromStdString(modem.devicePath());
}

// What a modem received, as bytes.
inline QByteArray Wire(const mero::sim::SimModem& modem)
{
    const std::string bytes = modem.receivedBytes();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A parameter set unlike the simulated modem's own values.
inline mero::ParameterSet ShelfSet()
{
    mero::ParameterSet m;
    m.All = {"9", "Shelf 7", "0409"};
    m.Sms.ServiceCentreNumber = "0160";
    m.Sms.To = "0170";
    m.Express = {"0401", "Back office", "Desk 3"};
    m.Fax.Dial = "0402";
    m.EMail = {"0191", "c@example.org", "d@example.org", "u2", "p2", "smtp.example.org", false};
    m.Pop3 = {"0191", "u2", "p3", "carl", "p4", "pop.example.org", false};
    mero::ApplyTransModeDefaults(m.TransMode);
    mero::SetComboBoxItem(m.Misc.Speaker, "Max");
    m.Misc.MSN = "777";
    m.Misc.Answer = false;
    mero::SetComboBoxItem(m.Misc.Redial, "5");
    mero::SetComboBoxItem(m.Misc.RedialDelay, "120");
    m.Misc.DialPulse = true;
    return m;
}
