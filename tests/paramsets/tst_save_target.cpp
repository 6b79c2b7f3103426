// Both whole-file saves, the parameter set and the transcript, write a hidden
// file beside their target and rename it over the target: what may not be
// replaced that way is refused before anything is written, and what the
// chosen path leads to stays as it was. Symbolic links are followed one at a
// time, and the file at their end is what a save replaces.

#include "AsNobody.h"
#include "ParameterSetFile.h"
#include "SystemReason.h"
#include "Transcript.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <map>

#include <csignal>

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mero;

namespace {

// How a save ended: the reason as the save gives it, and its message.
struct Outcome
{
    bool failed = false;
    std::string reason;
    std::string message;
};

// The transcript every save of it writes: its time is that of its making.
const Transcript& SavedTranscript()
{
    static const Transcript transcript = [] {
        Transcript t("/dev/ttyS0");
        t.sent("AT+T MSN?\r");
        t.received("+T MSN: \"12345\"");
        return t;
    }();
    return transcript;
}

const std::string kSetBytes = "AT+T MSN:\"4711\"\r\n";

// What a save of that kind writes into the file it replaces.
std::string SavedBytes(const QString& save)
{
    return save == "transcript" ? RenderTranscript(SavedTranscript()) : kSetBytes;
}

Outcome Save(const QString& save, const std::string& path)
{
    if (save == "transcript") {
        const TranscriptFault fault = SaveTranscript(SavedTranscript(), path);
        return {fault.failed(), fault.reason, fault.text};
    }
    try {
        WriteParameterSetFile(path, kSetBytes);
    } catch (const ParameterSetFileError& error) {
        return {true, error.reason(), error.what()};
    }
    return {};
}

// Each entry under folder, links not followed, as its kind and what it
// holds: a save that is refused must leave every one as it was.
QStringList Listed(const std::map<QString, QByteArray>& entries)
{
    QStringList listed;
    for (const auto& [path, entry] : entries)
        listed << path + QStringLiteral(": ") + QString::fromUtf8(entry);
    return listed;
}

std::map<QString, QByteArray> Snapshot(const QString& folder)
{
    std::map<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = QFile::encodeName(path);
        struct stat status
        {
        };
        if (::lstat(name.constData(), &status) != 0) {
            entries[path] = "(gone)";
            continue;
        }
        QByteArray& entry = entries[path];
        entry = QByteArray::number(status.st_mode, 8) + ' ';
        if (S_ISLNK(status.st_mode)) {
            char text[4096];
            const ssize_t n = ::readlink(name.constData(), text, sizeof text);
            entry += QByteArray(text, n > 0 ? static_cast<int>(n) : 0);
        } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
            entry +=
                QByteArray::number(major(status.st_rdev)) + ',' + QByteArray::number(minor(status.st_rdev));
        } else if (S_ISREG(status.st_mode)) {
            QFile file(path);
            entry += file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        }
    }
    return entries;
}

void WriteFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void Link(const QString& target, const QString& at)
{
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// The calls of a save that decide what survives a power loss, as the system
// saw them: "fsync FILE" with what the descriptor was open on, and "rename
// FROM TO". The save runs in a child process that the test traces.
QStringList TracedSaveCalls(const QString& save, const std::string& path)
{
    QStringList calls;
#if defined(__x86_64__)
    const pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        _exit(Save(save, path).failed ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0); // stopped by its SIGSTOP
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD));
    bool entering = true;
    const auto text = [child](unsigned long long address) {
        std::string read;
        for (;; address += sizeof(long)) {
            errno = 0;
            const long word = ::ptrace(PTRACE_PEEKDATA, child, reinterpret_cast<void*>(address), nullptr);
            if (errno != 0)
                return read;
            const char* bytes = reinterpret_cast<const char*>(&word);
            for (std::size_t i = 0; i < sizeof word; ++i) {
                if (bytes[i] == 0)
                    return read;
                read.push_back(bytes[i]);
            }
        }
    };
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80))
            continue;
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
        if (entering && regs.orig_rax == SYS_fsync) {
            char target[4096] = {};
            const std::string fd = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(regs.rdi);
            const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
            calls << QStringLiteral("fsync ") + QString::fromUtf8(target, n > 0 ? n : 0);
        } else if (entering && regs.orig_rax == SYS_rename) {
            calls << QStringLiteral("rename %1 %2")
                         .arg(QString::fromStdString(text(regs.rdi)), QString::fromStdString(text(regs.rsi)));
        }
        entering = !entering;
    }
#else
    (void)save;
    (void)path;
#endif
    return calls;
}

} // namespace

class TestSaveTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveOnlyReplacesAFile_data();
    void saveOnlyReplacesAFile();
    void saveReachesTheDiskThroughAHiddenFile_data();
    void saveReachesTheDiskThroughAHiddenFile();
};

void TestSaveTarget::saveOnlyReplacesAFile_data()
{
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("kind");
    // The reason the save gives; empty where it succeeds.
    QTest::addColumn<QString>("reason");
    const QString notAFile = QString::fromUtf8(kNotARegularFile.data(), qsizetype(kNotARegularFile.size()));
    const QString loop = QString::fromStdString(SystemReason(ELOOP));
    struct Case
    {
        const char* kind;
        QString reason;
    };
    const Case cases[] = {
        {"named pipe", notAFile},
        {"character device", notAFile},
        {"link to a character device", notAFile},
        {"chain of links to a file", {}},
        {"40 links in a row", {}},
        {"41 links in a row", loop},
        {"loop of links", loop},
        {"read-only file", QStringLiteral("Permission denied")},
        {"read-only file, unprivileged user", QStringLiteral("Permission denied")},
        {"folder", QStringLiteral("Is a directory")},
    };
    for (const char* save : {"parameter set", "transcript"}) {
        for (const Case& c : cases)
            QTest::addRow("%s: %s", save, c.kind)
                << QString::fromLatin1(save) << QString::fromLatin1(c.kind) << c.reason;
    }
}

void TestSaveTarget::saveOnlyReplacesAFile()
{
    QFETCH(QString, save);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const bool root = ::geteuid() == 0;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    // The file a successful save replaces.
    QString replaced;
    bool asNobody = false;

    if (kind == "named pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
    } else if (kind.contains("character device")) {
        if (!root)
            QSKIP("only the superuser makes a device node");
        struct stat null
        {
        };
        QCOMPARE(::stat("/dev/null", &null), 0);
        // A node of its own with the numbers of /dev/null, in the test's folder.
        const QString device = kind.startsWith("link") ? dir.filePath(QStringLiteral("null")) : chosen;
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, null.st_rdev) != 0)
            QSKIP("this system does not let the test make a device node");
        if (device != chosen)
            Link(QStringLiteral("null"), chosen);
    } else if (kind == "chain of links to a file") {
        // A relative link to an absolute one to a relative one into a folder.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sets")));
        replaced = dir.filePath(QStringLiteral("sets/office"));
        WriteFile(replaced, "earlier\r\n", 0644);
        Link(QStringLiteral("sets/current"), chosen);
        Link(dir.filePath(QStringLiteral("sets/latest")), dir.filePath(QStringLiteral("sets/current")));
        Link(QStringLiteral("office"), dir.filePath(QStringLiteral("sets/latest")));
    } else if (kind.endsWith("links in a row")) {
        const int links = kind.split(QLatin1Char(' '))[0].toInt();
        replaced = dir.filePath(QStringLiteral("end"));
        WriteFile(replaced, "earlier\r\n", 0644);
        QString next = QStringLiteral("end");
        for (int i = links - 1; i > 0; --i) {
            const QString name = QStringLiteral("link%1").arg(i);
            Link(next, dir.filePath(name));
            next = name;
        }
        Link(next, chosen);
        if (!reason.isEmpty())
            replaced.clear();
    } else if (kind == "loop of links") {
        Link(QStringLiteral("other"), chosen);
        Link(QStringLiteral("chosen"), dir.filePath(QStringLiteral("other")));
    } else if (kind.startsWith("read-only file")) {
        WriteFile(chosen, "kept\r\n", 0444);
        if (kind.endsWith("unprivileged user")) {
            if (!root)
                QSKIP("the test runs as an unprivileged user already (the row before)");
            // The user owns the folder and the file, as their owner made it read-only.
            for (const QString& owned : {dir.path(), chosen})
                QCOMPARE(::chown(QFile::encodeName(owned).constData(), kNobody, kNobody), 0);
            asNobody = true;
        }
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("chosen")));
        WriteFile(dir.filePath(QStringLiteral("chosen/inside")), "kept\r\n", 0644);
    }
    const std::map<QString, QByteArray> before = Snapshot(dir.path());
    const std::string path = QFile::encodeName(chosen).toStdString();

    Outcome outcome;
    if (asNobody) {
        const NobodyRun run = RunAsNobody(path, [&save, &path] {
            const Outcome o = Save(save, path);
            return std::string(o.failed ? "F" : "S") + o.reason + '\0' + o.message;
        });
        QVERIFY2(run.trouble.empty(), run.trouble.c_str());
        const std::size_t nul = run.report.find('\0');
        QVERIFY(nul != std::string::npos);
        outcome = {run.report[0] == 'F', run.report.substr(1, nul - 1), run.report.substr(nul + 1)};
    } else {
        outcome = Save(save, path);
    }

    std::map<QString, QByteArray> expected = before;
    if (reason.isEmpty()) {
        QVERIFY2(!outcome.failed, outcome.message.c_str());
        // The links stay; the file at their end holds the save, for its owner only.
        expected[replaced] =
            QByteArray::number(S_IFREG | 0600, 8) + ' ' + QByteArray::fromStdString(SavedBytes(save));
    } else {
        QVERIFY2(outcome.failed, "the save was made");
        const std::string words = reason.toStdString();
        if (save == "transcript") {
            QCOMPARE(outcome.reason, path + ": " + words);
            QCOMPARE(outcome.message, "The transcript cannot be saved as " + path);
        } else {
            QCOMPARE(outcome.reason, words);
            QCOMPARE(outcome.message, "Cannot save the parameter set to \"" + path + "\": " + words);
        }
    }
    // Nothing else changed, and no temporary file stayed behind.
    QCOMPARE(Listed(Snapshot(dir.path())), Listed(expected));
}

void TestSaveTarget::saveReachesTheDiskThroughAHiddenFile_data()
{
    QTest::addColumn<QString>("save");
    QTest::newRow("parameter set") << QStringLiteral("parameter set");
    QTest::newRow("transcript") << QStringLiteral("transcript");
}

// Both saves: the hidden file beside the target is synced before it takes
// the target's name, and the folder after, so that a power loss leaves the
// old file or the new one, never an empty one or none.
void TestSaveTarget::saveReachesTheDiskThroughAHiddenFile()
{
#if !defined(__x86_64__)
    QSKIP("the trace reads the registers of x86-64");
#endif
    QFETCH(QString, save);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString target = folder + QStringLiteral("/saved.txt");
    WriteFile(target, "old", 0644);
    const QStringList calls = TracedSaveCalls(save, target.toStdString());
    QCOMPARE(calls.size(), 3);
    const QStringList rename = calls[1].split(QLatin1Char(' '));
    QCOMPARE(rename.size(), 3);
    QCOMPARE(rename[0], QStringLiteral("rename"));
    const QString temporary = rename[1];
    QCOMPARE(QFileInfo(temporary).path(), folder);
    QVERIFY2(QFileInfo(temporary).fileName().startsWith(QStringLiteral(".saved.txt.")),
             qPrintable(temporary));
    QCOMPARE(rename[2], target);
    QCOMPARE(calls[0], QStringLiteral("fsync ") + temporary);
    QCOMPARE(calls[2], QStringLiteral("fsync ") + folder);
    QCOMPARE(QFile(target).size(), qint64(SavedBytes(save).size()));
}

QTEST_GUILESS_MAIN(TestSaveTarget)
#include "tst_save_target.moc"
