#pragma once

// merod's configuration: the file merod.conf(5) and the command line, which
// names every key of the file as an option of the same name and wins over it.
// Pure: reads the file it is given and the environment it is handed, opens
// nothing else.

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mero::gateway {

// One modem as "--device PATH[,SPEED][@POOL]" names it.
struct ModemEntry
{
    QString device;
    int speed = 9600; // bit/s
    QString pool = QStringLiteral("default");
    std::optional<int> clockTolerance; // seconds; none: the daemon's default
};

struct DaemonConfig
{
    std::vector<ModemEntry> modems;
    QString database;      // "sqlite:PATH" or "postgresql://..."
    QString listenAddress; // empty: no HTTP
    quint16 listenPort = 0;
    QString tokenFile;
    QString controlSocket;
    QString stateDir;
    QString configFile; // the file read, or empty

    // What the workers do with a job and a modem (merod.conf(5)).
    int retries = 2;           // attempts after the first, for a job that does not say
    int backoffSeconds = 2;    // the first wait before a retry; each further wait doubles it
    int benchAfter = 3;        // K: consecutive failures of one modem that take it out of the round
    int benchSeconds = 300;    // how long a benched modem sits out
    int leaseSeconds = 30;     // how long a claim holds without its worker renewing it
    int stopLimitSeconds = 30; // SIGTERM: how long a worker may take to finish its dialogue
    int clockTolerance = 0;    // seconds the modem's clock may drift before it is set; 0: never set
};

// What the environment tells the defaults: the user's folders, and the
// folders systemd hands a service (StateDirectory=, RuntimeDirectory=).
struct DaemonEnvironment
{
    bool root = false;
    QString home;
    QString xdgStateHome;
    QString xdgRuntimeDir;
    QString stateDirectory;   // $STATE_DIRECTORY
    QString runtimeDirectory; // $RUNTIME_DIRECTORY
    QString defaultConfig = QStringLiteral("/etc/mero/merod.conf");

    static DaemonEnvironment FromProcess();
};

struct ConfigOutcome
{
    enum Kind
    {
        Run,
        Help,
        Version,
        Refused,
    };
    Kind kind = Run;
    DaemonConfig config;
    std::string message; // Refused: why
};

// The command line (without the program's name) over the file it names (or
// the default file when that exists).
ConfigOutcome ParseDaemonArguments(const QStringList& arguments, const DaemonEnvironment& environment);

// "PATH[,SPEED][@POOL]"; refusal set when it is none.
std::optional<ModemEntry> ParseModemEntry(const QString& text, std::string& refusal);

// A database URL as merod takes it; refusal set when it is none.
bool ValidDatabase(const QString& url, std::string& refusal);

std::string DaemonHelpText();

} // namespace mero::gateway
