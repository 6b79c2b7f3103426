#include "LinkSettings.h"

#include "SystemReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

#ifndef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace mero {

namespace {

// Per-user store: the registry key "\SOFTWARE\Vorn\VornExtAt" of the current
// user on Windows (integers as 32-bit values), the per-user configuration file
// elsewhere.
QSettings OpenStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vorn"),
                     QStringLiteral("VornExtAt"));
}

#ifndef _WIN32
// The console's own values take a few hundred bytes; eight device paths at
// most a few kilobytes. A larger file is no store the console wrote: it is
// not read (the toolkit would read all of it, and keep it to write back).
constexpr qint64 kMaxStoreBytes = 256 * 1024;

// The store's file, found without reading it: the toolkit reads a store as
// it opens it, so a store of another name beside it, which does not exist,
// is asked for its folder.
QString StoreFile()
{
    const QSettings beside(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vorn"),
                           QStringLiteral("VornExtAt.folder"));
    return QFileInfo(beside.fileName()).path() + QStringLiteral("/VornExtAt.conf");
}

bool Oversized(const QString& file)
{
    const QFileInfo info(file);
    return info.exists() && info.size() > kMaxStoreBytes;
}
#endif

QString PortKey(int index)
{
    return QStringLiteral("Ports/COM%1").arg(index + 1);
}

// An integer value within [0, count); fallback when missing, of another type or
// out of range.
int ReadIndex(const QSettings& store, const QString& key, int count, int fallback)
{
    const QVariant value = store.value(key);
    if (!value.isValid()) {
        return fallback;
    }
    bool ok = false;
    const int index = value.toInt(&ok);
    return ok && index >= 0 && index < count ? index : fallback;
}

// The store tells only that access failed; the system's reason comes from
// trying the same access again.
std::string ReadFailure(const QString& file)
{
#ifdef _WIN32
    (void)file;
    return "access to the registry key was refused";
#else
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return SystemReason(errno);
    }
    char byte = 0;
    const int error = ::read(fd, &byte, 1) < 0 ? errno : 0;
    ::close(fd);
    return error != 0 ? SystemReason(error) : std::string("it could not be read");
#endif
}

std::string WriteFailure(const QString& file)
{
#ifdef _WIN32
    (void)file;
    return "access to the registry key was refused";
#else
    // The store makes the folder and replaces the file through a new file
    // beside it; that new file is made here and taken away again.
    const QFileInfo info(file);
    QDir().mkpath(info.path());
    if (info.isDir()) {
        return SystemReason(EISDIR);
    }
    QByteArray beside = QFile::encodeName(file) + ".XXXXXX";
    const int fd = ::mkostemp(beside.data(), O_CLOEXEC);
    if (fd < 0) {
        return SystemReason(errno);
    }
    ::close(fd);
    ::unlink(beside.constData());
    return "it could not be written";
#endif
}

void Note(StoreFault* fault, const QSettings& store, std::string reason)
{
    if (fault != nullptr) {
        fault->file = store.fileName().toStdString();
        fault->reason = std::move(reason);
    }
}

} // namespace

int BaudRateBits(int baudIndex)
{
    static constexpr int kBits[kBaudRateCount] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                  19200, 38400, 56000, 57600, 115200, 230400, 460800};
    return baudIndex >= 0 && baudIndex < kBaudRateCount ? kBits[baudIndex] : 0;
}

std::array<std::string, kPortCount> LinkSettings::DefaultDevices()
{
    std::array<std::string, kPortCount> devices;
    for (int i = 0; i < kPortCount; ++i) {
#ifdef _WIN32
        devices[static_cast<std::size_t>(i)] = "COM" + std::to_string(i + 1);
#else
        devices[static_cast<std::size_t>(i)] = "/dev/ttyS" + std::to_string(i);
#endif
    }
    return devices;
}

std::string LinkSettings::device() const
{
    return port >= 0 && port < kPortCount ? devices[static_cast<std::size_t>(port)] : std::string();
}

LinkSettings LoadLinkSettings(StoreFault* fault)
{
    LinkSettings settings;
#ifndef _WIN32
    if (Oversized(StoreFile())) {
        return settings; // as a damaged file does: the defaults, silently
    }
#endif
    const QSettings store = OpenStore();
    // A damaged file (FormatError) is read for what it holds, value by value;
    // one that cannot be read at all is reported.
    if (store.status() == QSettings::AccessError) {
        Note(fault, store, ReadFailure(store.fileName()));
        return settings;
    }
    settings.port = ReadIndex(store, QStringLiteral("Com"), kPortCount, COM1);
    settings.portStored = store.contains(QStringLiteral("Com"));
    settings.baudRate = ReadIndex(store, QStringLiteral("Baudrate"), kBaudRateCount, br9600);
    for (int i = 0; i < kPortCount; ++i) {
        const QVariant path = store.value(PortKey(i));
        if (path.isValid() && !path.toString().isEmpty()) {
            settings.devices[static_cast<std::size_t>(i)] = path.toString().toStdString();
        }
    }
    return settings;
}

void SaveLinkSettings(const LinkSettings& settings, StoreFault* fault)
{
#ifndef _WIN32
    // Written whole below; what it held beyond the bound was never read.
    const QString file = StoreFile();
    if (Oversized(file)) {
        QFile::remove(file);
    }
#endif
    QSettings store = OpenStore();
    // The console's own values alone: whatever else a damaged or foreign
    // file held is not carried on from run to run.
    store.clear();
    store.setValue(QStringLiteral("Com"), settings.port);
    store.setValue(QStringLiteral("Baudrate"), settings.baudRate);
    for (int i = 0; i < kPortCount; ++i) {
        store.setValue(PortKey(i), QString::fromStdString(settings.devices[static_cast<std::size_t>(i)]));
    }
    store.sync();
    if (store.status() == QSettings::AccessError) {
        Note(fault, store, WriteFailure(store.fileName()));
    }
}

} // namespace mero
