/*
 * Turns merod's command line and its configuration file into one DaemonConfig, or into a refusal
 * with its message. ParseDaemonArguments leads: it parses the options, has ReadConfigFile read the
 * file, lays the options over the file's keys and hands the result to Build, which checks the
 * values and fills in the defaults. The list in Keys() feeds the option parser, the file reader
 * and the help text alike, while Build names the keys it reads itself, so a new key needs both
 * places. The helpers in the unnamed namespace report a bad value by throwing a Refusal, which
 * ParseDaemonArguments catches and turns into an outcome.
 */
#include "DaemonConfig.h"

#include "DecimalNumber.h"
#include "LinkTypes.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <unistd.h>

namespace mero::gateway {

namespace {

// A configuration file holds at most this much; more is not a configuration.
constexpr qint64 kMaxConfigBytes = 256 * 1024;

// Thrown by Refuse and caught in ParseDaemonArguments. It does not derive from std::exception, so
// only a handler that names it, or one for everything, stops it; the functions that throw it
// therefore stay in this namespace and are called inside that try block.
struct Refusal
{
    std::string message;
};

// Marked noreturn so that callers can go on after a failed check as if the value were good, as
// Number does when it dereferences its optional.
[[noreturn]] void Refuse(std::string message)
{
    throw Refusal{std::move(message)};
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string Quoted(const QString& text)
{
    return "\"" + Utf8(text) + "\"";
}

// The keys of the file; each is also an option "--KEY".
struct Key
{
    // These point at string literals, so they hold for the life of the process and a Key can be
    // copied freely.
    const char* name;
    const char* valueName;
    const char* help;
    // A key that is not repeatable is refused when it comes twice in the file or twice on the
    // command line; once in each is fine, and the command line's value then replaces the file's.
    bool repeatable;
};

// The order here is the order of the help text. The defaults named in the help strings are only
// words: the real ones are the member initialisers of DaemonConfig and the fallbacks in Build, and
// a change there has to be repeated here.
const std::vector<Key>& Keys()
{
    static const std::vector<Key> keys = {
        {"device", "PATH[,SPEED][@POOL]", "a modem; again for more (replaces the file's devices)", true},
        {"database", "URL", "sqlite:PATH or postgresql://... (default: queue.sqlite in the state folder)",
         false},
        {"listen", "ADDR:PORT", "HTTP on this address (default: none; a bare PORT listens on 127.0.0.1)",
         false},
        {"token-file", "FILE", "the bearer token for HTTP, in a file only its owner may read", false},
        {"control-socket", "PATH", "the control socket (default: merod.sock in the runtime folder)", false},
        {"state-dir", "DIR", "the state folder (default: $XDG_STATE_HOME/mero; the service's /var/lib/mero)",
         false},
        {"retries", "N",
         "retries of a job that failed before its Ctrl-Z, where the job does not say (default 2)", false},
        {"backoff", "SECONDS", "the first wait before a retry, doubled each time (default 2)", false},
        {"bench-after", "K", "failures in a row that bench a modem (default 3)", false},
        {"bench-time", "SECONDS", "how long a benched modem sits out (default 300)", false},
        {"lease", "SECONDS", "how long a claim holds when its worker stops renewing it (default 30)", false},
        {"stop-limit", "SECONDS", "on SIGTERM, how long a dialogue may take to end (default 30)", false},
        {"clock-tolerance", "[PATH=]SECONDS",
         "drift of a modem's clock before it is set, 0: never (default 0); with PATH for that modem", true},
    };
    return keys;
}

// Returns a pointer into the static list, so it stays valid; null means the file names a key merod
// does not know. The match is exact, including case.
const Key* FindKey(const QString& name)
{
    for (const Key& key : Keys()) {
        if (name == QLatin1String(key.name))
            return &key;
    }
    return nullptr;
}

// The one way a number enters the configuration: text that does not parse within low and high ends
// in a Refusal whose message starts from what, so the callers pass the name the user wrote.
int Number(const QString& text, int low, int high, const std::string& what)
{
    const std::optional<int> value = cli::DecimalNumber(text, low, high);
    if (!value)
        Refuse(cli::NotANumberFrom(what, text, low, high));
    return *value;
}

// The per-modem keys of a "[modem PATH]" section of the file.
struct Section
{
    QString device;
    int line = 0;
    // Kept as text until Build, which needs the modem's entry before it can apply them;
    // ReadConfigFile has by then limited the names to speed, pool and clock-tolerance.
    std::map<QString, QString> keys;
};

struct FileContents
{
    // The values of each key in the order they were given. ParseDaemonArguments replaces or
    // extends these lists with the command line's before Build sees them.
    std::map<QString, QStringList> keys;
    std::vector<Section> modems;
};

// Splits the file into general keys and modem sections without judging the values, beyond refusing
// unknown and repeated keys. Messages about a line carry "path:line", because that place is lost
// once the values reach Build.
FileContents ReadConfigFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Refuse("the configuration file " + Quoted(path) + " cannot be read: " + Utf8(file.errorString()));
    if (!QFileInfo(path).isFile())
        Refuse("the configuration file " + Quoted(path) + " is not a regular file");
    // One byte more than the limit is asked for, so that a file of exactly 262144 bytes passes and
    // a longer one shows itself without being read whole.
    const QByteArray bytes = file.read(kMaxConfigBytes + 1);
    if (bytes.size() > kMaxConfigBytes)
        Refuse("the configuration file " + Quoted(path) + " holds more than " +
               std::to_string(kMaxConfigBytes) + " bytes");
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 does not fail on bad bytes but puts U+FFFD in their place, so finding that
    // character is how bad input is noticed. A file that really contains U+FFFD is refused by the
    // same test.
    if (text.contains(QChar::ReplacementCharacter))
        Refuse("the configuration file " + Quoted(path) + " is not UTF-8 text");

    FileContents contents;
    // Null until the first header. From then on every key belongs to the latest section and
    // nothing leads back, so the general keys have to stand above the first "[modem PATH]".
    Section* section = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The lazy group leaves out blanks before the bracket but keeps those inside the path: "[
    // modem /dev/ttyUSB0 ]" captures "/dev/ttyUSB0".
    static const QRegularExpression header(QStringLiteral("^\\[\\s*modem\\s+(\\S.*?)\\s*\\]$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also takes the carriage return of a file with CRLF line ends. A comment counts
        // only at the start of a line; in "pool = a # b" the value is "a # b".
        const QString line = lines[i].trimmed();
        const std::string where = Utf8(path) + ":" + std::to_string(i + 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const QRegularExpressionMatch match = header.match(line);
            if (!match.hasMatch())
                Refuse(where + ": " + Quoted(line) + " is not a section \"[modem PATH]\"");
            contents.modems.push_back(Section{match.captured(1), static_cast<int>(i + 1), {}});
            // The pointer is taken anew after each push_back, which may move the vector's
            // elements; the old one must not be used past that point.
            section = &contents.modems.back();
            continue;
        }
        // Split at the first "=", so a value may hold more of them: "clock-tolerance =
        // /dev/ttyUSB0=5" gives the key clock-tolerance and the value "/dev/ttyUSB0=5".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            Refuse(where + ": " + Quoted(line) + " is not \"key = value\"");
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (section) {
            static const std::set<QString> modemKeys = {QStringLiteral("speed"), QStringLiteral("pool"),
                                                        QStringLiteral("clock-tolerance")};
            if (!modemKeys.count(key))
                Refuse(where + ": a modem's section has no key " + Quoted(key) +
                       "; it takes speed, pool and clock-tolerance");
            // emplace leaves an existing entry alone and reports it through second, so the repeat
            // is refused instead of silently losing one of the two values.
            if (!section->keys.emplace(key, value).second)
                Refuse(where + ": " + Utf8(key) + " is given twice for " + Utf8(section->device));
            continue;
        }
        const Key* known = FindKey(key);
        if (!known)
            Refuse(where + ": unknown key " + Quoted(key));
        // The list is tested for entries, not for text, so a key given first with an empty value
        // still counts as given and a second one is refused.
        QStringList& values = contents.keys[key];
        if (!known->repeatable && !values.isEmpty())
            Refuse(where + ": " + Utf8(key) + " is given twice");
        values.append(value);
    }
    return contents;
}

// systemd joins several directories in one variable with colons; of "/var/lib/a:/var/lib/b" this
// takes "/var/lib/a". Text without a colon comes back whole.
QString FirstOf(const QString& colonList)
{
    return colonList.section(QLatin1Char(':'), 0, 0);
}

void ApplyListen(DaemonConfig& config, const QString& text)
{
    // Outside brackets the address may hold no colon, so an IPv6 address needs them: "::1:8080" is
    // refused, since it could not be told where the address ends.
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[^\\]]*\\]|[^:\\[\\]]*):)?([0-9]+)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        Refuse("listen " + Quoted(text) + " is not ADDR:PORT");
    QString address = match.captured(1);
    // For "[::1]" the size is 5, so mid(1, 3) leaves "::1", the form QHostAddress parses.
    if (address.startsWith(QLatin1Char('[')))
        address = address.mid(1, address.size() - 2);
    if (address.isEmpty())
        address = QStringLiteral("127.0.0.1");
    // QHostAddress reads only numeric addresses and looks up no names, so this one name is
    // translated by hand; other host names are refused below.
    if (address == QLatin1String("localhost"))
        address = QStringLiteral("127.0.0.1");
    if (QHostAddress(address).isNull())
        Refuse("listen " + Quoted(text) + ": " + Quoted(address) + " is not an IP address");
    config.listenAddress = address;
    config.listenPort = static_cast<quint16>(Number(match.captured(2), 1, 65535, "the listen port"));
}

void ApplyClockTolerance(DaemonConfig& config, const QString& value, std::map<QString, int>& perDevice)
{
    // The last "=" parts the device from the seconds, so a device path may itself contain one:
    // "/dev/a=b=5" sets 5 seconds for "/dev/a=b".
    const qsizetype equals = value.lastIndexOf(QLatin1Char('='));
    if (equals < 0) {
        config.clockTolerance = Number(value, 0, 86400, "clock-tolerance");
        return;
    }
    const QString device = value.left(equals);
    if (device.isEmpty())
        Refuse("clock-tolerance " + Quoted(value) + " names no device before \"=\"");
    // Plain assignment, so the last value for a device wins. The command line's values come after
    // the file's in the list, which is how they override them. The device is checked against the
    // modems only later, in Build, when all of them are known.
    perDevice[device] = Number(value.mid(equals + 1), 0, 86400, "clock-tolerance of " + Utf8(device));
}

// The keys given, the command line's over the file's.
DaemonConfig Build(const std::map<QString, QStringList>& keys, const std::vector<Section>& sections,
                   const DaemonEnvironment& environment)
{
    // Starts with the defaults of the member initialisers; a key that was not given leaves its
    // member as it is.
    DaemonConfig config;
    std::map<QString, int> tolerances;
    // Gives the last value of a key, or nothing when it was not given. An empty string counts as
    // given, which is why the keys for files and folders test for it themselves.
    auto value = [&](const char* name) -> std::optional<QString> {
        const auto at = keys.find(QLatin1String(name));
        if (at == keys.end() || at->second.isEmpty())
            return std::nullopt;
        return at->second.constLast();
    };
    if (const auto v = value("retries"))
        config.retries = Number(*v, 0, 1000, "retries");
    if (const auto v = value("backoff"))
        config.backoffSeconds = Number(*v, 0, 86400, "backoff");
    if (const auto v = value("bench-after"))
        config.benchAfter = Number(*v, 1, 1000, "bench-after");
    // The upper bound is a week, 7 * 86400 = 604800 seconds.
    if (const auto v = value("bench-time"))
        config.benchSeconds = Number(*v, 0, 7 * 86400, "bench-time");
    if (const auto v = value("lease"))
        config.leaseSeconds = Number(*v, 2, 3600, "lease");
    if (const auto v = value("stop-limit"))
        config.stopLimitSeconds = Number(*v, 1, 3600, "stop-limit");
    // Goes through every value instead of the last one, since a plain number and numbers for
    // single devices may stand side by side.
    if (const auto at = keys.find(QStringLiteral("clock-tolerance")); at != keys.end()) {
        for (const QString& v : at->second)
            ApplyClockTolerance(config, v, tolerances);
    }
    if (const auto v = value("listen"))
        ApplyListen(config, *v);
    if (const auto v = value("token-file")) {
        if (v->isEmpty())
            Refuse("token-file needs a FILE, not an empty name");
        config.tokenFile = *v;
    }

    // The state folder: given, or the one systemd made for the service, or
    // the system's for root, or the user's.
    if (const auto v = value("state-dir")) {
        if (v->isEmpty())
            Refuse("state-dir needs a DIR, not an empty name");
        config.stateDir = *v;
    } else if (!environment.stateDirectory.isEmpty()) {
        config.stateDir = FirstOf(environment.stateDirectory);
    } else if (environment.root) {
        config.stateDir = QStringLiteral("/var/lib/mero");
    } else {
        const QString base = !environment.xdgStateHome.isEmpty()
                                 ? environment.xdgStateHome
                                 : environment.home + QStringLiteral("/.local/state");
        config.stateDir = base + QStringLiteral("/mero");
    }
    // Made absolute before it is used further: the default socket path and the default database
    // below are built from it, so this block has to come before theirs. A relative folder is taken
    // from the directory merod was started in.
    config.stateDir = QDir::cleanPath(QDir(config.stateDir).absolutePath());

    if (const auto v = value("control-socket")) {
        if (v->isEmpty())
            Refuse("control-socket needs a PATH, not an empty name");
        config.controlSocket = *v;
    } else if (!environment.runtimeDirectory.isEmpty()) {
        config.controlSocket = FirstOf(environment.runtimeDirectory) + QStringLiteral("/merod.sock");
    } else if (environment.root) {
        config.controlSocket = QStringLiteral("/run/mero/merod.sock");
    } else if (!environment.xdgRuntimeDir.isEmpty()) {
        config.controlSocket = environment.xdgRuntimeDir + QStringLiteral("/mero/merod.sock");
    } else {
        config.controlSocket = config.stateDir + QStringLiteral("/merod.sock");
    }

    if (const auto v = value("database")) {
        std::string refusal;
        if (!ValidDatabase(*v, refusal))
            Refuse(refusal);
        config.database = *v;
    } else {
        config.database = QStringLiteral("sqlite:") + config.stateDir + QStringLiteral("/queue.sqlite");
    }

    // Devices are compared by path alone, after speed and pool are split off, so
    // "/dev/ttyUSB0,9600" and "/dev/ttyUSB0@a" clash.
    std::set<QString> seen;
    if (const auto at = keys.find(QStringLiteral("device")); at != keys.end()) {
        for (const QString& text : at->second) {
            std::string refusal;
            std::optional<ModemEntry> entry = ParseModemEntry(text, refusal);
            if (!entry)
                Refuse(refusal);
            if (!seen.insert(entry->device).second)
                Refuse("the device " + Utf8(entry->device) + " is given twice");
            config.modems.push_back(std::move(*entry));
        }
    }
    // "[modem PATH]" sections: modems of their own, or more about one named
    // by a device key.
    for (const Section& section : sections) {
        // Looked up again for each section, because adding a modem may move the elements of
        // config.modems. The pointer holds through the loop over the section's keys, which adds
        // none.
        ModemEntry* entry = nullptr;
        for (ModemEntry& modem : config.modems) {
            if (modem.device == section.device)
                entry = &modem;
        }
        if (!entry) {
            std::string refusal;
            std::optional<ModemEntry> parsed = ParseModemEntry(section.device, refusal);
            if (!parsed)
                Refuse(refusal);
            config.modems.push_back(std::move(*parsed));
            entry = &config.modems.back();
        }
        for (const auto& [key, text] : section.keys) {
            const std::string what = key.toStdString() + " of " + Utf8(section.device);
            if (key == QLatin1String("speed")) {
                std::string refusal;
                // Checks the speed by parsing a whole entry made up for the purpose, such as
                // "/dev/ttyUSB0,9600", so that a section takes the same speeds as --device and
                // refuses the others with the same message. Only the speed of the result is used.
                const std::optional<ModemEntry> probe =
                    ParseModemEntry(section.device + QLatin1Char(',') + text, refusal);
                if (!probe)
                    Refuse(refusal);
                entry->speed = probe->speed;
            } else if (key == QLatin1String("pool")) {
                entry->pool = text;
            } else {
                // Can only be clock-tolerance, as ReadConfigFile lets no fourth key into a
                // section. A key added to its list needs a branch of its own above this one.
                entry->clockTolerance = Number(text, 0, 86400, what);
            }
        }
    }
    // Runs after the sections, so "clock-tolerance = PATH=SECONDS" wins over the clock-tolerance
    // inside that modem's section, and may name a modem that only a section introduced.
    for (const auto& [device, seconds] : tolerances) {
        bool found = false;
        for (ModemEntry& modem : config.modems) {
            if (modem.device == device) {
                modem.clockTolerance = seconds;
                found = true;
            }
        }
        // A path that matches no modem would otherwise have no effect at all, and a typing error
        // would go unnoticed.
        if (!found)
            Refuse("clock-tolerance names " + Utf8(device) + ", which is no device given");
    }
    return config;
}

} // namespace

// An unset variable and an empty one both come out as an empty string, which Build takes as not
// given. defaultConfig is not read from the environment and keeps its initial value.
DaemonEnvironment DaemonEnvironment::FromProcess()
{
    DaemonEnvironment environment;
    environment.root = ::geteuid() == 0;
    auto get = [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); };
    environment.home = get("HOME");
    environment.xdgStateHome = get("XDG_STATE_HOME");
    environment.xdgRuntimeDir = get("XDG_RUNTIME_DIR");
    environment.stateDirectory = get("STATE_DIRECTORY");
    environment.runtimeDirectory = get("RUNTIME_DIRECTORY");
    return environment;
}

// Works from the right end: "/dev/ttyUSB0,9600@desk" first loses the pool "desk", then the speed
// 9600, and "/dev/ttyUSB0" is left as the device. Only the last "@" and the last comma separate,
// so a path containing one of these must be followed by an explicit pool or speed. Parts left out
// keep the defaults of ModemEntry. Nothing is thrown and no device is opened.
std::optional<ModemEntry> ParseModemEntry(const QString& text, std::string& refusal)
{
    ModemEntry entry;
    QString rest = text;
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        entry.pool = rest.mid(at + 1);
        rest = rest.left(at);
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
        if (!name.match(entry.pool).hasMatch()) {
            refusal = "the pool " + Quoted(entry.pool) + " of --device " + Quoted(text) +
                      " is not a name of letters, digits, \"_\", \".\" and \"-\"";
            return std::nullopt;
        }
    }
    const qsizetype comma = rest.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString speed = rest.mid(comma + 1);
        rest = rest.left(comma);
        bool found = false;
        std::string speeds;
        // Runs through all the rates even after a match, because the list it gathers goes into the
        // refusal. The speed is compared as text, so "09600" does not pass for 9600.
        for (int i = 0; i < kBaudRateCount; ++i) {
            speeds += (i > 0 ? ", " : "") + std::to_string(BaudRateBits(i));
            if (speed == QString::number(BaudRateBits(i))) {
                entry.speed = BaudRateBits(i);
                found = true;
            }
        }
        if (!found) {
            refusal =
                "the speed " + Quoted(speed) + " of --device " + Quoted(text) + " is not one of " + speeds;
            return std::nullopt;
        }
    }
    if (rest.isEmpty()) {
        refusal = "--device " + Quoted(text) + " names no PATH";
        return std::nullopt;
    }
    entry.device = rest;
    return entry;
}

// Looks only at the form and opens nothing; a database that cannot be reached shows when the queue
// is opened.
bool ValidDatabase(const QString& url, std::string& refusal)
{
    if (url.startsWith(QLatin1String("sqlite:"))) {
        // 7 is the length of "sqlite:", so at least one character has to follow it.
        if (url.size() > 7)
            return true;
        refusal = "database " + Quoted(url) + " names no file after \"sqlite:\"";
        return false;
    }
    if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://")))
        return true;
    refusal = "database " + Quoted(url) + " is neither sqlite:PATH nor postgresql://...";
    return false;
}

// Never throws a Refusal: each way out is an outcome, and its config is meant for use only when
// kind is still Run, the value it starts with.
ConfigOutcome ParseDaemonArguments(const QStringList& arguments, const DaemonEnvironment& environment)
{
    QCommandLineParser parser;
    // Lets a short option carry its value directly, as in "-d/dev/ttyUSB0". It also means that
    // "-device" is not the long option but -d with the value "evice".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const Key& key : Keys()) {
        QStringList names{QString::fromLatin1(key.name)};
        if (names.constFirst() == QLatin1String("device"))
            names.prepend(QStringLiteral("d"));
        parser.addOption(
            QCommandLineOption(names, QString::fromLatin1(key.help), QString::fromLatin1(key.valueName)));
    }
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("c"), QStringLiteral("config")},
                                        QStringLiteral("the configuration file"), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("this help")));
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("the version")));

    ConfigOutcome outcome;
    // parse() takes the first element for the program's name and skips it. The arguments come
    // without one, so leaving this out would lose the first option.
    QStringList withProgram = arguments;
    withProgram.prepend(QStringLiteral("merod"));
    if (!parser.parse(withProgram)) {
        outcome.kind = ConfigOutcome::Refused;
        outcome.message = Utf8(parser.errorText());
        return outcome;
    }
    // Answered before the file is touched, so that help and version work even when the
    // configuration would be refused. With both given, help wins.
    if (parser.isSet(QStringLiteral("help"))) {
        outcome.kind = ConfigOutcome::Help;
        return outcome;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        outcome.kind = ConfigOutcome::Version;
        return outcome;
    }
    try {
        if (!parser.positionalArguments().isEmpty())
            Refuse("merod takes no arguments, only options: " +
                   Quoted(parser.positionalArguments().constFirst()));
        QString configFile;
        const QStringList configs = parser.values(QStringLiteral("config"));
        if (configs.size() > 1)
            Refuse("option --config is given " + std::to_string(configs.size()) + " times");
        // A file named by --config has to be readable, or ReadConfigFile refuses. The default file
        // may be missing, and then merod runs on options and defaults alone.
        if (!configs.isEmpty()) {
            configFile = configs.constFirst();
            if (configFile.isEmpty())
                Refuse("--config needs a FILE, not an empty name");
        } else if (QFileInfo::exists(environment.defaultConfig)) {
            configFile = environment.defaultConfig;
        }
        FileContents contents;
        if (!configFile.isEmpty())
            contents = ReadConfigFile(configFile);
        // The command line's keys replace the file's: a device given on it
        // replaces every device of the file, a tolerance of one device adds
        // to the file's.
        for (const Key& key : Keys()) {
            const QString name = QString::fromLatin1(key.name);
            const QStringList values = parser.values(name);
            // The list is empty only when the option was not given; "--token-file=" yields one
            // empty string and goes on to be refused in Build.
            if (values.isEmpty())
                continue;
            if (!key.repeatable && values.size() > 1)
                Refuse("option --" + Utf8(name) + " is given " + std::to_string(values.size()) + " times");
            if (name == QLatin1String("clock-tolerance"))
                contents.keys[name].append(values);
            else
                contents.keys[name] = values;
            if (name == QLatin1String("device"))
                contents.modems.erase(std::remove_if(contents.modems.begin(), contents.modems.end(),
                                                     [&](const Section& s) {
                                                         for (const QString& v : values) {
                                                             // A value that does not parse matches no section
                                                             // here and its message is dropped on purpose: Build
                                                             // parses the same value again and refuses it with
                                                             // that message.
                                                             std::string ignored;
                                                             const auto e = ParseModemEntry(v, ignored);
                                                             if (e && e->device == s.device)
                                                                 return false;
                                                         }
                                                         return true;
                                                     }),
                                      contents.modems.end());
        }
        outcome.config = Build(contents.keys, contents.modems, environment);
        outcome.config.configFile = configFile;
    } catch (const Refusal& refusal) {
        outcome.kind = ConfigOutcome::Refused;
        outcome.message = refusal.message;
    }
    return outcome;
}

// Built from Keys(), so it follows that list by itself. The options added below the loop are not
// keys of the file and are written out by hand; they have to be kept in step with the ones
// ParseDaemonArguments adds.
std::string DaemonHelpText()
{
    std::string text = "usage: merod [OPTIONS]\n"
                       "\n"
                       "Sends the jobs of a queue through Vorn message modems, one worker a modem,\n"
                       "and takes jobs by HTTP and on its control socket. Every key of the\n"
                       "configuration file is also an option; the command line wins.\n"
                       "\n"
                       "Options:\n";
    for (const Key& key : Keys()) {
        std::string names = std::string(key.name) == "device" ? "  -d, --" : "      --";
        names += std::string(key.name) + " " + key.valueName;
        text += names + "\n" + "                 " + key.help + "\n";
    }
    text += "  -c, --config FILE\n"
            "                 the configuration file (default /etc/mero/merod.conf when it exists)\n"
            "  -h, --help     this help\n"
            "      --version  the version\n"
            "\n"
            "Environment: MERO_LOCK_DIR, the folder of the serial lock files (/var/lock).\n"
            "Exit status: 0 stopped by SIGTERM or SIGINT; 1 a fault while running (the queue,\n"
            "the socket, the listener); 2 a refused command line or configuration.\n"
            "See merod(8) and merod.conf(5).\n";
    return text;
}

} // namespace mero::gateway
