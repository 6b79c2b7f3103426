// Per-user port and speed: fallbacks value by value, what closing writes, and
// a settings file that cannot be read or written (its reason in the C
// library's words while the toolkit speaks German).

#include "LinkSettings.h"
#include "ModemLink.h"
#include "PosixSerialPort.h"

#include <QLibraryInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cstring>
#include <fstream>

class LinkSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void stored_data();
    void stored();
    void saveCreatesTheValues();
    void foreignKeysAreNotKept_data();
    void foreignKeysAreNotKept();
    void storeFaultReportedOnce_data();
    void storeFaultReportedOnce();

private:
    // Spells out where QSettings puts the native user file for organisation Vorn and application
    // VornExtAt; it must match the names the tests pass to QSettings.
    std::string configFile() const { return m_dir->path().toStdString() + "/Vorn/VornExtAt.conf"; }
    std::unique_ptr<QTemporaryDir> m_dir;
    // Installing does not hand over ownership, so the translator lives as long as the test object.
    QTranslator m_toolkitTexts;
};

void LinkSettingsTest::initTestCase()
{
    // As the program runs: the toolkit's own texts in German.
    QVERIFY(m_toolkitTexts.load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    // With these texts active, a reason taken from the toolkit would come out in German and miss
    // the strerror comparison in storeFaultReportedOnce().
    QCoreApplication::installTranslator(&m_toolkitTexts);
}

void LinkSettingsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Takes effect for QSettings objects made from here on; it also undoes the /proc path that the
    // last fault row leaves behind.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
}

void LinkSettingsTest::stored_data()
{
    QTest::addColumn<QString>("file"); // the per-user file's content; empty: no file
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("com3Device");

    QTest::newRow("no settings at all") << QString() << 0 << 6 << "/dev/ttyS2";
    QTest::newRow("both stored") << "Com=2\nBaudrate=12\n" << 2 << 12 << "/dev/ttyS2";
    // The text is no number, so the port falls back to 0 while the valid speed 12 is kept: one bad
    // value does not discard the other.
    QTest::newRow("Com a string, Baudrate 12") << "Com=abc\nBaudrate=12\n" << 0 << 12 << "/dev/ttyS2";
    QTest::newRow("Baudrate missing") << "Com=7\n" << 7 << 6 << "/dev/ttyS2";
    QTest::newRow("port index out of range") << "Com=8\nBaudrate=3\n" << 0 << 3 << "/dev/ttyS2";
    QTest::newRow("negative indices") << "Com=-1\nBaudrate=-1\n" << 0 << 6 << "/dev/ttyS2";
    QTest::newRow("baud index out of range") << "Com=1\nBaudrate=15\n" << 1 << 6 << "/dev/ttyS2";
    QTest::newRow("device bound to COM3")
        << "Com=2\n[Ports]\nCOM3=/dev/serial/by-id/usb-Adapter_1234-if00-port0\n"
        << 2 << 6 << "/dev/serial/by-id/usb-Adapter_1234-if00-port0";
}

void LinkSettingsTest::stored()
{
    QFETCH(QString, file);
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(QString, com3Device);
    if (!file.isNull()) {
        QVERIFY(QDir().mkpath(m_dir->path() + "/Vorn"));
        std::ofstream(configFile()) << "[General]\n" << file.toStdString();
    }
    const mero::LinkSettings settings = mero::LoadLinkSettings();
    QCOMPARE(settings.port, port);
    QCOMPARE(settings.baudRate, baud);
    QCOMPARE(QString::fromStdString(settings.devices[2]), com3Device);
    QCOMPARE(settings.devices[0], std::string("/dev/ttyS0"));
}

void LinkSettingsTest::saveCreatesTheValues()
{
    mero::LinkSettings settings = mero::LoadLinkSettings();
    settings.port = mero::COM4;
    settings.baudRate = mero::br115200;
    settings.devices[3] = "/dev/ttyUSB0";
    mero::SaveLinkSettings(settings);

    // Reads the raw keys, so a save and load that agreed on wrong names or numbers would still
    // fail: COM4 is stored as 3, br115200 as 12.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Vorn", "VornExtAt");
    QCOMPARE(store.value("Com").toInt(), 3);
    QCOMPARE(store.value("Baudrate").toInt(), 12);
    const mero::LinkSettings back = mero::LoadLinkSettings();
    QCOMPARE(back.port, int(mero::COM4));
    QCOMPARE(back.baudRate, int(mero::br115200));
    QCOMPARE(back.devices, settings.devices);
}

void LinkSettingsTest::foreignKeysAreNotKept_data()
{
    QTest::addColumn<int>("garbageKeys");
    QTest::addColumn<int>("loadedPort"); // the file says COM3
    QTest::newRow("a few foreign keys") << 50 << 2;
    // Far beyond what the console writes: not read at all, as if damaged.
    QTest::newRow("a file of megabytes") << 60000 << 0;
}

// A file with keys that are not the console's: its own values are read as
// far as the file is read at all, and what is saved holds the console's
// values alone, however often it is saved.
void LinkSettingsTest::foreignKeysAreNotKept()
{
    QFETCH(int, garbageKeys);
    QFETCH(int, loadedPort);
    QVERIFY(QDir().mkpath(m_dir->path() + "/Vorn"));
    {
        std::ofstream out(configFile());
        out << "[General]\nCom=2\nBaudrate=3\n";
        for (int i = 0; i < garbageKeys; ++i)
            out << "junk" << i << "=" << std::string(20, 'x') << "\n";
    }
    mero::LinkSettings settings = mero::LoadLinkSettings();
    QCOMPARE(settings.port, loadedPort);
    settings.port = mero::COM2;
    for (int save = 0; save < 2; ++save) {
        mero::SaveLinkSettings(settings);
        QVERIFY(QFileInfo(QString::fromStdString(configFile())).size() < 1024);
        QSettings store(QString::fromStdString(configFile()), QSettings::IniFormat);
        QStringList expected{"Baudrate", "Com"};
        for (int port = 1; port <= 8; ++port)
            expected << QStringLiteral("Ports/COM%1").arg(port);
        QStringList keys = store.allKeys();
        keys.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(mero::LoadLinkSettings().port, int(mero::COM2));
    }
}

namespace {

struct ErrorHost : mero::LinkHost
{
    std::vector<std::pair<std::string, std::string>> errors;
    void showError(const std::string& text, const std::string& detail) override
    {
        errors.emplace_back(text, detail);
    }
    void setCommandControlsEnabled(bool, bool) override {}
    void selectMiscPage() override {}
};

} // namespace

void LinkSettingsTest::storeFaultReportedOnce_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("said"); // the report's text ends so; empty: nothing is said
    QTest::addColumn<int>("error");    // the system's error the reason names
    // The 0 is a filler: a row with nothing said returns before the error is compared.
    QTest::newRow("damaged file") << "damaged" << QString() << 0;
    QTest::newRow("a folder in the file's place") << "folder"
                                                  << "cannot be read" << EISDIR;
    // A missing file is no fault when loading, as the row without settings shows, so the first
    // save is what reports here.
    QTest::newRow("its folder cannot be made") << "no folder"
                                               << "cannot be written" << ENOENT;
}

void LinkSettingsTest::storeFaultReportedOnce()
{
    QFETCH(QString, situation);
    QFETCH(QString, said);
    QFETCH(int, error);
    if (situation == "damaged") {
        QVERIFY(QDir().mkpath(m_dir->path() + "/Vorn"));
        std::ofstream(configFile()) << "Com=\x01\xff[[[\n[Gen\nBaudrate=12\n";
    } else if (situation == "folder") {
        QVERIFY(QDir().mkpath(QString::fromStdString(configFile())));
    } else {
        // /proc takes no new folders, not even from root.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, "/proc/self/mero-settings");
    }
    // Asked of QSettings after the path is set, because in the /proc case configFile() would name
    // the wrong place.
    const std::string file = QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vorn", "VornExtAt")
                                 .fileName()
                                 .toStdString();

    mero::PosixSerialPort port;
    ErrorHost host;
    mero::ModemLink link(port, host);
    link.LoadLinkSettings();
    QCOMPARE(link.settings().port, int(mero::COM1));
    // Differs from the fallback COM1, so a later load can tell a replaced file from an ignored
    // one.
    link.settings().port = mero::COM2;
    link.SaveLinkSettings();
    // A second failing save must add no second report.
    link.SaveLinkSettings();

    if (said.isEmpty()) {
        QVERIFY(host.errors.empty());
        QCOMPARE(mero::LoadLinkSettings().port, int(mero::COM2)); // the damaged file was replaced
        return;
    }
    // Once, naming the file, with the system's reason beneath the consequence.
    QCOMPARE(host.errors.size(), std::size_t(1));
    QCOMPARE(host.errors[0].first, "The settings file " + file + " " + said.toStdString());
    const std::string& detail = host.errors[0].second;
    const auto lineEnd = detail.find('\n');
    QVERIFY2(lineEnd != std::string::npos && lineEnd + 1 < detail.size(), detail.c_str());
    // The link has spoken already, so the failing step is repeated with the free functions to get
    // the bare reason: the load for the folder, the save for /proc.
    mero::StoreFault fault;
    if (situation == "folder")
        mero::LoadLinkSettings(&fault);
    else
        mero::SaveLinkSettings(link.settings(), &fault);
    QCOMPARE(fault.file, file);
    QCOMPARE(detail.substr(lineEnd + 1), fault.reason);
    // In the same language as the rest of the box: the C library's words.
    QCOMPARE(fault.reason, std::string(std::strerror(error)));
}

QTEST_GUILESS_MAIN(LinkSettingsTest)
#include "tst_linksettings.moc"
