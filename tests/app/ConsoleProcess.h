#pragma once

// A console in a process of its own (the program, or a window built for a
// test) against a simulated modem on a pseudo-terminal, with its settings in a
// scratch folder.

#include "SimModem.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <string>

// The lock file of a terminal device in folder, as the console names it.
inline QString LockFileOf(const QString& folder, const std::string& slavePath)
{
    QString name = QString::fromStdString(slavePath).mid(5); // after "/dev/"
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return folder + QStringLiteral("/LCK..") + name;
}

inline bool ReceivedLine(const mero::sim::SimModem& modem, const std::string& line)
{
    for (const mero::sim::Received& r : modem.received()) {
        if (!r.control && r.bytes == line)
            return true;
    }
    return false;
}

// COM1 bound to the modem and nothing else stored yet; lockFolder for a window
// that takes its serial lock folder as its argument.
struct ConsoleProcess
{
    QTemporaryDir dir;
    QString lockFolder = dir.filePath(QStringLiteral("lock"));
    mero::sim::SimModem modem{dir.filePath(QStringLiteral("ttyCOM1")).toStdString()};
    QString settingsFile = dir.filePath(QStringLiteral("config")) + QStringLiteral("/Vorn/VornExtAt.conf");
    QString lock = LockFileOf(lockFolder, modem.slavePath());
    QProcess console;
    bool modemStarted = false;

    ConsoleProcess()
    {
        QDir().mkpath(lockFolder);
        QDir().mkpath(QFileInfo(settingsFile).path());
        QSettings seed(settingsFile, QSettings::IniFormat);
        seed.setValue(QStringLiteral("Ports/COM1"), QString::fromStdString(modem.devicePath()));
    }
    ~ConsoleProcess()
    {
        if (console.state() != QProcess::NotRunning) {
            console.kill();
            console.waitForFinished();
        }
    }
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    // Starts program with arguments (the modem too, the first time, once it
    // is set up). Once the program has ended it may be started again.
    bool start(const QString& program, const QStringList& arguments)
    {
        if (!modemStarted)
            modem.start();
        modemStarted = true;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        console.setProcessEnvironment(environment);
        console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        console.start(program, arguments);
        return console.waitForStarted();
    }
    bool signal(int number) const { return ::kill(static_cast<pid_t>(console.processId()), number) == 0; }
};
