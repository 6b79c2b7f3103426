// merod's configuration: the file and the options over it, the defaults
// from the environment, and what is refused with its reason.

#include "DaemonConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mero::gateway;

namespace {

// The configuration in one line, so that a table row can say what it expects.
QString Describe(const DaemonConfig& c)
{
    // Each modem comes out as device,speed@pool, with ~N added only when the entry holds a
    // tolerance of its own: /dev/ttyS1,9600@bulk~5. The daemon-wide tolerance shows as clock=
    // alone, so a row can tell the two apart.
    QStringList modems;
    for (const ModemEntry& m : c.modems)
        modems << m.device + QLatin1Char(',') + QString::number(m.speed) + QLatin1Char('@') + m.pool +
                      (m.clockTolerance ? QStringLiteral("~") + QString::number(*m.clockTolerance)
                                        : QString());
    // The rows look for a piece of this line as it stands, so the order of the fields and the
    // single spaces are part of what they expect. The first arg() fills %1 to %9 in one pass; each
    // later call fills the lowest marker left, so those calls must stay in the order %10 to %14.
    return QStringLiteral(
               "modems=%1 database=%2 listen=%3:%4 token=%5 socket=%6 state=%7 retries=%8 backoff=%9 "
               "bench=%10/%11 stop=%12 clock=%13 lease=%14")
        .arg(modems.join(QLatin1Char(' ')), c.database, c.listenAddress, QString::number(c.listenPort),
             c.tokenFile, c.controlSocket, c.stateDir, QString::number(c.retries),
             QString::number(c.backoffSeconds))
        .arg(c.benchAfter)
        .arg(c.benchSeconds)
        .arg(c.stopLimitSeconds)
        .arg(c.clockTolerance)
        .arg(c.leaseSeconds);
}

// The baseline environment: a plain user with a home and a runtime folder, the other members left
// as they are by default. The default configuration path does not exist, so a merod.conf on the
// test machine cannot change a result.
DaemonEnvironment User()
{
    DaemonEnvironment e;
    e.home = QStringLiteral("/home/u");
    e.xdgRuntimeDir = QStringLiteral("/run/user/1000");
    e.defaultConfig = QStringLiteral("/nonexistent/merod.conf");
    return e;
}

} // namespace

// Qt Test runs each slot once per row of the slot named after it with _data, and once when there
// is no such slot. The parser is called in this process with an environment built by hand, so no
// daemon is started.
class TestDaemonConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parses_data();
    void parses();
    void defaultsFromEnvironment_data();
    void defaultsFromEnvironment();
    void defaultFileIsRead();
    void helpAndVersion();
};

// A row pins only the fields its expected text names, since parses() looks for that text anywhere
// in the line or the message. A trailing space in the text closes a value: "~9 " does not match
// ~90.
void TestDaemonConfig::parses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");     // the configuration file's text; empty: none given
    QTest::addColumn<QString>("expected"); // parts of Describe(), or "refused: " and part of the reason

    // ttyS1 has neither speed nor pool on its device line: the speed falls back to 9600 and the
    // pool comes from its section. The tolerance is given twice on purpose, 30 for the daemon and
    // 5 for that modem.
    const QString file = QStringLiteral("device = /dev/ttyS0,19200@alerts\n"
                                        "device = /dev/ttyS1\n"
                                        "# a comment\n"
                                        "; another\n"
                                        "  retries =  4  \n"
                                        "listen = 8025\n"
                                        "clock-tolerance = 30\n"
                                        "[modem /dev/ttyS1]\n"
                                        "pool = bulk\n"
                                        "clock-tolerance = 5\n");
    // Without a listen setting the address is empty and the port 0, which Describe() shows as
    // listen=:0.
    QTest::newRow("options alone") << QStringList{"-d",         "/dev/ttyUSB0",
                                                  "--device",   "/dev/ttyUSB1,115200@x",
                                                  "--database", "sqlite:/tmp/q.sqlite"}
                                   << QString()
                                   << "modems=/dev/ttyUSB0,9600@default /dev/ttyUSB1,115200@x "
                                      "database=sqlite:/tmp/q.sqlite listen=:0";
    // The seven values all differ, so two settings stored in each other's place would show. Zero
    // is a valid number of retries.
    QTest::newRow("every number") << QStringList{"--retries",     "0", "--backoff",         "7",
                                                 "--bench-after", "2", "--bench-time",      "9",
                                                 "--stop-limit",  "3", "--clock-tolerance", "11",
                                                 "--lease",       "5"}
                                  << QString() << "retries=0 backoff=7 bench=2/9 stop=3 clock=11 lease=5";
    // A bare port listens on 127.0.0.1. The daemon-wide tolerance of 30 is not copied into ttyS0,
    // which therefore has no ~ part.
    QTest::newRow("file") << QStringList() << file
                          << "modems=/dev/ttyS0,19200@alerts /dev/ttyS1,9600@bulk~5 "
                             "database=sqlite:/home/u/.local/state/mero/queue.sqlite listen=127.0.0.1:8025";
    QTest::newRow("file's retries and tolerance") << QStringList() << file << "retries=4 backoff=2";
    // Giving retries in the file and again as an option is no repeat: the 1 replaces the file's 4.
    // The brackets around the IPv6 address only set it apart from the port and are gone from the
    // result.
    QTest::newRow("option over file")
        << QStringList{"--retries", "1", "--listen", "[::1]:9000"} << file
        << "modems=/dev/ttyS0,19200@alerts /dev/ttyS1,9600@bulk~5 "
           "database=sqlite:/home/u/.local/state/mero/queue.sqlite listen=::1:9000 "
           "token= socket=/run/user/1000/mero/merod.sock state=/home/u/.local/state/mero "
           "retries=1";
    // ttyS0 is dropped, but the file's section for ttyS1 still applies to the device named here:
    // speed 4800 from the option, pool bulk and tolerance 5 from the section. The text runs on to
    // "database" to show that no other modem follows.
    QTest::newRow("devices of the command line replace the file's")
        << QStringList{"-d", "/dev/ttyS1,4800"} << file << "modems=/dev/ttyS1,4800@bulk~5 database";
    // This option may be given more than once when the targets differ: PATH=N sets one device, a
    // plain N the daemon's value. /dev/a stays without a ~ part.
    QTest::newRow("tolerance of one device")
        << QStringList{"-d", "/dev/a", "-d", "/dev/b", "--clock-tolerance", "/dev/b=9", "--clock-tolerance",
                       "2"}
        << QString() << "modems=/dev/a,9600@default /dev/b,9600@default~9 ";
    QTest::newRow("postgres") << QStringList{"--database", "postgresql://u@h/db"} << QString()
                              << "database=postgresql://u@h/db ";
    // The slash at the end of the folder is not doubled in the database's path.
    QTest::newRow("state dir moves the database and socket")
        << QStringList{"--state-dir", "/srv/m/"} << QString() << "database=sqlite:/srv/m/queue.sqlite";

    QTest::newRow("unknown option") << QStringList{"--retry", "1"} << QString() << "refused: retry";
    QTest::newRow("argument") << QStringList{"extra"} << QString() << "refused: takes no arguments";
    QTest::newRow("twice") << QStringList{"--retries", "1", "--retries", "2"} << QString()
                           << "refused: --retries is given 2 times";
    QTest::newRow("negative") << QStringList{"--retries", "-1"} << QString()
                              << "refused: retries \"-1\" is not a number";
    QTest::newRow("stop limit 0") << QStringList{"--stop-limit", "0"} << QString()
                                  << "refused: from 1 to 3600";
    QTest::newRow("bad speed") << QStringList{"-d", "/dev/a,9601"} << QString()
                               << "refused: the speed \"9601\" of --device \"/dev/a,9601\" is not one of 110";
    QTest::newRow("bad pool") << QStringList{"-d", "/dev/a@b c"} << QString() << "refused: the pool \"b c\"";
    QTest::newRow("no path") << QStringList{"-d", ",9600"} << QString() << "refused: names no PATH";
    // Devices are compared by path alone, so a different speed does not make the second one
    // another modem.
    QTest::newRow("device twice") << QStringList{"-d", "/dev/a", "-d", "/dev/a,4800"} << QString()
                                  << "refused: the device /dev/a is given twice";
    QTest::newRow("tolerance of no device") << QStringList{"--clock-tolerance", "/dev/z=3"} << QString()
                                            << "refused: clock-tolerance names /dev/z";
    QTest::newRow("database") << QStringList{"--database", "mysql://x"} << QString()
                              << "refused: neither sqlite:PATH nor postgresql://";
    QTest::newRow("empty sqlite") << QStringList{"--database", "sqlite:"} << QString()
                                  << "refused: names no file";
    QTest::newRow("listen host name")
        << QStringList{"--listen", "example.org:80"} << QString() << "refused: is not an IP address";
    // Port 0 cannot be asked for; in the configuration it is what stands there when no listen
    // setting was given.
    QTest::newRow("listen port 0") << QStringList{"--listen", "0"} << QString() << "refused: from 1 to 65535";
    // A file named with --config must be readable, whereas a missing default file is passed over,
    // as in the rows here that give no file.
    QTest::newRow("config missing")
        << QStringList{"--config", "/nonexistent/x.conf"} << QString()
        << "refused: the configuration file \"/nonexistent/x.conf\" cannot be read";
    // Refusals of a file's content carry the line, counted from 1. A speed belongs in a device's
    // value and is no key of its own.
    QTest::newRow("file: unknown key") << QStringList() << "retries = 1\nspeed = 9600\n"
                                       << "refused: :2: unknown key";
    // Unlike device, which the file above gives twice, retries may stand only once.
    QTest::newRow("file: key twice") << QStringList() << "retries = 1\nretries = 2\n"
                                     << "refused: :2: retries is given twice";
    QTest::newRow("file: no equals") << QStringList() << "retries 1\n"
                                     << "refused: :1: \"retries 1\" is not";
    QTest::newRow("file: bad section") << QStringList() << "[daemon]\n"
                                       << "refused: :1: \"[daemon]\" is not a section";
    // The same key is accepted outside a section.
    QTest::newRow("file: section key") << QStringList() << "[modem /dev/a]\nretries = 1\n"
                                       << "refused: :2: a modem's section has no key \"retries\"";
    QTest::newRow("file: bad value") << QStringList() << "bench-after = 0\n"
                                     << "refused: bench-after \"0\"";
    // The character U+00FF is written by parses() as the single byte FF, which cannot occur in
    // UTF-8.
    QTest::newRow("file: not UTF-8") << QStringList() << QString::fromLatin1("retries = \xff\n")
                                     << "refused: is not UTF-8 text";
}

void TestDaemonConfig::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QStringList all = arguments;
    if (!file.isEmpty()) {
        QFile out(dir.filePath(QStringLiteral("merod.conf")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // A Latin-1 row stands for bytes that are not UTF-8.
        out.write(file.contains(QChar(0xff)) ? file.toLatin1() : file.toUtf8());
        // Closing flushes the text to disk before the parser opens the file by its path.
        out.close();
        all << QStringLiteral("--config") << out.fileName();
    }
    const ConfigOutcome outcome = ParseDaemonArguments(all, User());
    if (expected.startsWith(QLatin1String("refused: "))) {
        QCOMPARE(outcome.kind, ConfigOutcome::Refused);
        // The prefix "refused: " is 9 characters long; mid(9) leaves the part of the reason to
        // look for.
        const QString message = QString::fromStdString(outcome.message);
        QVERIFY2(message.contains(expected.mid(9)), qPrintable(message));
    } else {
        // Checked with the message rather than QCOMPARE, so that an unexpected refusal prints its
        // reason.
        QVERIFY2(outcome.kind == ConfigOutcome::Run, outcome.message.c_str());
        const QString described = Describe(outcome.config);
        QVERIFY2(described.contains(expected), qPrintable(described));
    }
}

void TestDaemonConfig::defaultsFromEnvironment_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("expected");
    QTest::newRow("user") << "user"
                          << "database=sqlite:/home/u/.local/state/mero/queue.sqlite listen=:0 token= "
                             "socket=/run/user/1000/mero/merod.sock state=/home/u/.local/state/mero";
    // A mero folder is added below XDG_STATE_HOME; the socket stays in the runtime folder.
    QTest::newRow("user with XDG_STATE_HOME") << "xdg"
                                              << "socket=/run/user/1000/mero/merod.sock state=/x/state/mero";
    // With no runtime folder the socket moves into the state folder.
    QTest::newRow("user without a runtime folder") << "bare"
                                                   << "socket=/home/u/.local/state/mero/merod.sock";
    // The home and runtime folder of User() are still set here, so this also shows that root's
    // system paths win over them.
    QTest::newRow("root") << "root"
                          << "database=sqlite:/var/lib/mero/queue.sqlite listen=:0 token= "
                             "socket=/run/mero/merod.sock state=/var/lib/mero";
    // The service's two folders are taken as they are, with no mero added, and go before the
    // user's folders although root is not set.
    QTest::newRow("service") << "service"
                             << "database=sqlite:/var/lib/mero/queue.sqlite listen=:0 token= "
                                "socket=/run/mero/merod.sock state=/var/lib/mero";
}

void TestDaemonConfig::defaultsFromEnvironment()
{
    QFETCH(QString, who);
    QFETCH(QString, expected);
    DaemonEnvironment e = User();
    if (who == QLatin1String("xdg"))
        e.xdgStateHome = QStringLiteral("/x/state");
    if (who == QLatin1String("bare"))
        e.xdgRuntimeDir.clear();
    if (who == QLatin1String("root"))
        e.root = true;
    if (who == QLatin1String("service")) {
        // What systemd hands a service with StateDirectory=mero and RuntimeDirectory=mero.
        e.stateDirectory = QStringLiteral("/var/lib/mero");
        e.runtimeDirectory = QStringLiteral("/run/mero");
    }
    const ConfigOutcome outcome = ParseDaemonArguments({}, e);
    QCOMPARE(outcome.kind, ConfigOutcome::Run);
    QVERIFY2(Describe(outcome.config).contains(expected), qPrintable(Describe(outcome.config)));
    // Having no modem at all is not refused; the outcome is still Run with an empty list.
    QVERIFY(outcome.config.modems.empty());
}

void TestDaemonConfig::defaultFileIsRead()
{
    QTemporaryDir dir;
    DaemonEnvironment e = User();
    e.defaultConfig = dir.filePath(QStringLiteral("merod.conf"));
    // This must come before the file is written: a missing default file leaves configFile empty,
    // and the same call further down reports the path once the file exists.
    QCOMPARE(ParseDaemonArguments({}, e).config.configFile, QString());
    QFile out(e.defaultConfig);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("device = /dev/ttyS3\n");
    out.close();
    const ConfigOutcome outcome = ParseDaemonArguments({}, e);
    QCOMPARE(outcome.kind, ConfigOutcome::Run);
    QCOMPARE(outcome.config.configFile, e.defaultConfig);
    QCOMPARE(outcome.config.modems.size(), std::size_t(1));
    QCOMPARE(outcome.config.modems.front().device, QStringLiteral("/dev/ttyS3"));
}

void TestDaemonConfig::helpAndVersion()
{
    // Help and version come back as kinds of outcome, so the parser itself neither prints nor
    // exits and can be tested in place.
    QCOMPARE(ParseDaemonArguments({QStringLiteral("--help")}, User()).kind, ConfigOutcome::Help);
    QCOMPARE(ParseDaemonArguments({QStringLiteral("--version")}, User()).kind, ConfigOutcome::Version);
    // The help names every key of the file as an option.
    const QString help = QString::fromStdString(DaemonHelpText());
    for (const char* key : {"--device", "--database", "--listen", "--token-file", "--control-socket",
                            "--state-dir", "--retries", "--backoff", "--bench-after", "--bench-time",
                            "--stop-limit", "--clock-tolerance", "--config"})
        QVERIFY2(help.contains(QLatin1String(key)), key);
}

QTEST_GUILESS_MAIN(TestDaemonConfig)
#include "tst_daemon_config.moc"
