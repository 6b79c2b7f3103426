// The session transcript from the window, against the simulated modem: "Save
// Transcript As..." in the log's menu saves what the session sent and received
// after the log has been cleared of it, each entry naming its device, or shows
// why it cannot and leaves no piece of a file; "mero --transcript FILE" (the
// program, run as a process) appends each line to the file as it happens, and
// a file that cannot be opened or written is reported once while the console
// goes on.

#include "ConsoleFixture.h"
#include "ConsoleProcess.h"
#include "FileDialogHand.h"
#include "FileSizeLimit.h"

#include "Transcript.h"

#include <QDateTime>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>

#include <sys/stat.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

QString FileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QStringLiteral("(unreadable)");
}

int Mode(const QString& path)
{
    struct stat status
    {
    };
    ::stat(QFile::encodeName(path).constData(), &status);
    return static_cast<int>(status.st_mode & 07777);
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A box's text without the folds that fitted it to the screen: after a blank,
// which the fold took, or after the "/" of a path.
QString Unfolded(const QString& text)
{
    QString whole;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            whole += whole.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral(" ");
        else
            whole += c;
    }
    return whole;
}

const QString kHeaderStart = QStringLiteral("# MERO transcript, begun ");

// The file a save of transcript must give, made here by the rules the file
// follows: the header with the time the record was begun, then a line per
// entry with its time to the millisecond, its device in brackets, "TX" or
// "RX", and its bytes with control bytes as their visible symbols and every
// password value as eight stars.
QString ExpectedFile(const mero::Transcript& transcript)
{
    const auto stamp = [](std::chrono::system_clock::time_point at) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    };
    const QDateTime begun = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(transcript.begun().time_since_epoch()).count());
    const int offset = begun.offsetFromUtc() / 60;
    QString text = kHeaderStart + stamp(transcript.begun()) +
                   QStringLiteral(" %1%2%3; passwords are masked as in the log\n")
                       .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                       .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                       .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    static const QRegularExpression password(QStringLiteral("(Password:)[^;\"\\r]*"));
    for (const mero::TranscriptEntry& entry : transcript.entries()) {
        QString shown;
        for (const char byte : entry.bytes) {
            const auto b = static_cast<unsigned char>(byte);
            shown += b < 0x20 ? QChar(0x2400 + b) : b == 0x7f ? QChar(0x2421) : QChar(QLatin1Char(byte));
        }
        shown.replace(password, QStringLiteral("\\1********"));
        text +=
            stamp(entry.at) +
            QStringLiteral(" [%1] ").arg(QString::fromStdString(transcript.deviceOf(entry))) +
            (entry.way == mero::TranscriptEntry::Way::Sent ? QStringLiteral("TX ") : QStringLiteral("RX ")) +
            shown + QLatin1Char('\n');
    }
    return text;
}

// One entry's line of device, sent ("TX") or received ("RX").
QRegularExpression EntryOf(const std::string& device)
{
    return QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[%1\] [TR]X .*$)")
                                  .arg(QRegularExpression::escape(QString::fromStdString(device))));
}

// Opens the log's context menu with the right button, as a user does, and
// clicks the entry caption in it; what the entry starts has ended when this
// returns true.
bool ChooseFromLogMenu(TForm1& form, const QString& caption)
{
    bool done = false;
    QTimer hand;
    hand.setInterval(10);
    QObject::connect(&hand, &QTimer::timeout, &hand, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (done || !menu || !menu->isVisible())
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == caption) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                done = true;
                return;
            }
        }
        menu->close();
    });
    hand.start();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    LogView* view = form.Response_Memo;
    QTest::mouseClick(form.windowHandle(), Qt::RightButton, {},
                      view->viewport()->mapTo(&form, QPoint(20, 10)));
    return QTest::qWaitFor([&done] { return done; }, 10000);
}

// Answers the dialog's question whether to replace a file, as answers says.
class ReplaceHand : public QObject
{
public:
    std::vector<QMessageBox::StandardButton> answers;
    std::size_t asked = 0;

    ReplaceHand()
    {
        // The question opens inside the file dialog's Save button, where the
        // closer is busy: this hand answers it on its own.
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !qobject_cast<QFileDialog*>(box->parentWidget()) ||
                asked >= answers.size())
                return;
            box->button(answers[asked++])->click();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

class TestConsoleTranscript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void saveHoldsWhatTheLogNoLongerShows();
    void entriesNameTheDeviceOfTheirPort();
    void failedSaveLeavesNoFile_data();
    void failedSaveLeavesNoFile();
    void liveFileGetsEachLineAsItHappens();
    void liveFileKeepsEveryLineOnASignal_data();
    void liveFileKeepsEveryLineOnASignal();
    void liveFileFailureReportedOnce_data();
    void liveFileFailureReportedOnce();
};

void TestConsoleTranscript::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestConsoleTranscript::init()
{
    ClearLinkSettings();
}

// The probe's queries and answers, cleared from the log by a later action,
// are in the saved file, the passwords masked as the first line says; an
// existing file is replaced only once the dialog has asked.
void TestConsoleTranscript::saveHoldsWhatTheLogNoLongerShows()
{
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    const auto probeAnswer = [](std::string_view line) { return line.find("POP3Mailserver:") != line.npos; };
    QVERIFY(std::any_of(form.link().log().lines().begin(), form.link().log().lines().end(), probeAnswer));
    form.GetTime_BitBtn->click();
    QVERIFY(std::none_of(form.link().log().lines().begin(), form.link().log().lines().end(), probeAnswer));

    FileHand hand(rig.closer, rig.dir.path(), QStringLiteral("session"));
    QVERIFY(ChooseFromLogMenu(form, QStringLiteral("Save Transcript As...")));

    QCOMPARE(hand.seen.size(), std::size_t(1));
    const SeenDialog& dialog = hand.seen[0];
    QCOMPARE(dialog.name, QStringLiteral("SaveTranscriptDialog"));
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptSave);
    QVERIFY(dialog.confirmsOverwrite);
    QVERIFY(!dialog.native);
    QCOMPARE(dialog.folder, QDir::currentPath());
    QVERIFY2(dialog.proposed.startsWith(QStringLiteral("VornTranscript-")), qPrintable(dialog.proposed));
    QVERIFY(rig.closer.messages().empty());

    // The bare name got the dialog's suffix; the file is the session's record.
    const QString path = rig.dir.filePath(QStringLiteral("session.txt"));
    const QString text = FileText(path);
    QCOMPARE(text, ExpectedFile(form.transcript()));
    QCOMPARE(Mode(path), 0600);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines[0].startsWith(kHeaderStart));
    QVERIFY(lines[0].endsWith(QStringLiteral("; passwords are masked as in the log")));
    const QRegularExpression entry = EntryOf(rig.modem->devicePath());
    for (const QString& line : lines.mid(1))
        QVERIFY2(entry.match(line).hasMatch(), qPrintable(line));
    const auto indexOf = [&lines](const QString& piece) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(piece))
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype query = indexOf(QStringLiteral(" TX AT+T SEND=?\u240d"));
    const qsizetype answer = indexOf(QStringLiteral("POP3Mailserver:pop.example.net"));
    const qsizetype time = indexOf(QStringLiteral(" TX AT+T TIME?\u240d"));
    QVERIFY(query > 0 && answer > query && time > answer);
    QVERIFY2(lines[answer].contains(QStringLiteral(" RX ")), qPrintable(lines[answer]));
    QVERIFY2(lines[answer].contains(QStringLiteral("; Password:********;")), qPrintable(lines[answer]));
    QVERIFY(!text.contains(QStringLiteral("secret")));

    // Once more onto that file: "No" to the question keeps it, "Yes" replaces it.
    ReplaceHand replace;
    replace.answers = {QMessageBox::No, QMessageBox::Yes};
    hand.name = QStringLiteral("session.txt");
    form.SpeedButton1->click(); // "Clear": the transcript stays as it was
    form.GetTime_BitBtn->click();
    QVERIFY(form.SaveTranscriptAs_Action->isEnabled());
    form.SaveTranscriptAs_Action->trigger(); // "No", and the closer cancels the dialog
    QCOMPARE(replace.asked, std::size_t(1));
    QCOMPARE(FileText(path), text);
    form.SaveTranscriptAs_Action->trigger();
    QCOMPARE(replace.asked, std::size_t(2));
    QCOMPARE(hand.seen.size(), std::size_t(3));
    QCOMPARE(hand.seen[2].folder, rig.dir.path()); // the folder last chosen
    const QString replaced = FileText(path);
    QCOMPARE(replaced, ExpectedFile(form.transcript()));
    QVERIFY(replaced.startsWith(text));
    QVERIFY(replaced.size() > text.size());
    QCOMPARE(FilesIn(rig.dir.path()).filter(QStringLiteral("session")), QStringList{"session.txt"});
    QVERIFY(rig.closer.messages().empty());
}

// "RS232 Setup ..." takes the console to another port: what went before names
// the first device, what comes after the second, each exactly as it went
// over that device's line.
void TestConsoleTranscript::entriesNameTheDeviceOfTheirPort()
{
    ConsoleRig rig;
    rig.addModem();
    mero::sim::SimModem second(rig.path("ttyCOM2"));
    second.start();
    TForm1& form = rig.open();
    form.link().settings().devices[1] = second.devicePath();
    QVERIFY(rig.waitForLoad());
    rig.closer.onSettings = [](TSerialFrm& dialog) {
        dialog.PortCombo()->setCurrentIndex(mero::COM2);
        dialog.OKButton()->click();
    };
    form.Setup1->trigger();
    QVERIFY(second.waitForReceived(13, 20s)); // ESC, Ctrl-Z, "AT" and the ten queries
    QVERIFY(rig.waitForLoad());

    std::string sentToFirst;
    std::string sentToSecond;
    std::size_t switches = 0;
    const mero::Transcript& transcript = form.transcript();
    for (std::size_t i = 0; i < transcript.entries().size(); ++i) {
        const mero::TranscriptEntry& entry = transcript.entries()[i];
        const std::string& device = transcript.deviceOf(entry);
        QVERIFY2(device == rig.modem->devicePath() || device == second.devicePath(), device.c_str());
        if (i > 0 && device != transcript.deviceOf(transcript.entries()[i - 1]))
            ++switches;
        if (entry.way == mero::TranscriptEntry::Way::Sent)
            (device == second.devicePath() ? sentToSecond : sentToFirst) += entry.bytes;
    }
    QCOMPARE(switches, std::size_t(1));
    QCOMPARE(sentToFirst, rig.modem->receivedBytes());
    QCOMPARE(sentToSecond, second.receivedBytes());
}

void TestConsoleTranscript::failedSaveLeavesNoFile_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QStringList>("reasons"); // one of them
    QTest::newRow("past the file size limit") << "limit" << QStringList{"File too large"};
    QTest::newRow("a folder that takes no file")
        << "sysfs" << QStringList{"Permission denied", "Read-only file system"};
}

// One box with the system's reason; what was at the path stays, and no piece
// of the new file is left beside it.
void TestConsoleTranscript::failedSaveLeavesNoFile()
{
    QFETCH(QString, cause);
    QFETCH(QStringList, reasons);
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    const QString folder = cause == "limit" ? rig.dir.path() : QStringLiteral("/sys");
    FileHand hand(rig.closer, folder, QStringLiteral("session.txt"));
    const QString path = QDir(folder).filePath(hand.name);
    const QByteArray earlier = "an earlier file\n";
    if (cause == "limit") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), earlier.size());
    }
    ReplaceHand replace;
    replace.answers = {QMessageBox::Yes};
    {
        const FileSizeLimit limit(256); // a probe's transcript holds some kilobytes
        form.SaveTranscriptAs_Action->trigger();
    }

    QCOMPARE(hand.seen.size(), std::size_t(1));
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    const SeenBox box = rig.closer.messages()[0];
    QCOMPARE(box.title, ApplicationTitle());
    QCOMPARE(Unfolded(box.text), QStringLiteral("The transcript cannot be saved as ") + path);
    QVERIFY2(std::any_of(reasons.begin(), reasons.end(),
                         [&box](const QString& r) { return Unfolded(box.detail).endsWith(r); }),
             qPrintable(box.detail));
    QCOMPARE(FilesIn(folder).filter(QStringLiteral("session")),
             cause == "limit" ? QStringList{QStringLiteral("session.txt")} : QStringList{});
    if (cause == "limit")
        QCOMPARE(FileText(path).toUtf8(), earlier);
}

// The program with --transcript FILE: while the probe waits for a modem that
// has fallen silent, the file already ends with the command it waits on. A
// new file is created 0600; a second run appends to it.
void TestConsoleTranscript::liveFileGetsEachLineAsItHappens()
{
    ConsoleProcess process;
    QVERIFY(process.dir.isValid());
    const QString path = process.dir.filePath(QStringLiteral("live.txt"));
    std::atomic<bool> fallSilent{true};
    process.modem.setReceivedHandler([&modem = process.modem, &fallSilent](const mero::sim::Received& item) {
        if (item.bytes == "AT+VORN=2" && fallSilent)
            modem.setFault(mero::sim::Fault::Silent);
    });
    const QStringList arguments{QStringLiteral("--transcript"), path};
    QVERIFY(process.start(QStringLiteral(MERO_PROGRAM), arguments));

    QTRY_VERIFY_WITH_TIMEOUT(ReceivedLine(process.modem, "AT+VORN=2"), 20000);
    // Well inside that query's wait of 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(FileText(path).endsWith(QStringLiteral(" TX AT+VORN=2\u240d\n")), 2500);
    QVERIFY(process.modem.received().back().bytes == "AT+VORN=2");
    QCOMPARE(Mode(path), 0600);
    QStringList lines = FileText(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines[0].startsWith(kHeaderStart));
    const QRegularExpression entry = EntryOf(process.modem.devicePath());
    for (const QString& line : lines.mid(1))
        QVERIFY2(entry.match(line).hasMatch(), qPrintable(line));
    const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral(".* TX AT\u240d$")));
    QVERIFY(at > 0);
    QVERIFY(lines.indexOf(QRegularExpression(QStringLiteral(".* RX OK$")), at) > at);

    QVERIFY(process.signal(SIGTERM));
    QVERIFY(process.console.waitForFinished(10000));
    QCOMPARE(process.console.exitCode(), 0);
    const QString firstRun = FileText(path);

    // The second run begins its part with a header of its own after the first's.
    fallSilent = false;
    process.modem.setFault(mero::sim::Fault::None);
    process.modem.clearReceived();
    QVERIFY(process.start(QStringLiteral(MERO_PROGRAM), arguments));
    QVERIFY(process.modem.waitForReceived(13, 20s));
    QTRY_VERIFY_WITH_TIMEOUT(FileText(path).contains(QStringLiteral(" TX AT+T DIALRULES?\u240d\n")), 5000);
    QVERIFY(process.signal(SIGTERM));
    QVERIFY(process.console.waitForFinished(10000));
    const QString both = FileText(path);
    QVERIFY(both.startsWith(firstRun));
    QVERIFY2(both.mid(firstRun.size()).startsWith(kHeaderStart), qPrintable(both.mid(firstRun.size(), 80)));
    QCOMPARE(both.count(kHeaderStart), 2);
    QCOMPARE(Mode(path), 0600);
}

void TestConsoleTranscript::liveFileKeepsEveryLineOnASignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A burst of lines the modem sends unasked is in the file as soon as the
// passes that read it end, with no write to the modem after it; the signal
// that ends the program then leaves every one of them there once, in order,
// the file ending with a whole line.
void TestConsoleTranscript::liveFileKeepsEveryLineOnASignal()
{
    QFETCH(int, signal);
    ConsoleProcess process;
    QVERIFY(process.dir.isValid());
    const QString path = process.dir.filePath(QStringLiteral("live.txt"));
    QVERIFY(process.start(QStringLiteral(MERO_PROGRAM), {QStringLiteral("--transcript"), path}));
    QVERIFY(process.modem.waitForReceived(13, 20s));
    QTRY_VERIFY_WITH_TIMEOUT(FileText(path).contains(QStringLiteral(" RX +T DialRules: ")), 5000);

    constexpr int kLines = 3000;
    std::string burst;
    for (int i = 0; i < kLines; ++i)
        burst += "+T Report: \"" + std::to_string(100000 + i) + "\"\r\n";
    process.modem.inject(burst);
    QTRY_VERIFY_WITH_TIMEOUT(
        FileText(path).endsWith(QStringLiteral(" RX +T Report: \"%1\"\n").arg(100000 + kLines - 1)), 10000);
    QVERIFY(process.signal(signal));
    QVERIFY(process.console.waitForFinished(10000));
    QCOMPARE(process.console.exitCode(), 0);

    const QString text = FileText(path);
    QVERIFY(text.endsWith(QLatin1Char('\n')));
    const QStringList reports =
        text.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral(" RX \\+T Report: ")));
    QCOMPARE(reports.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        QVERIFY2(reports[i].endsWith(QStringLiteral(" RX +T Report: \"%1\"").arg(100000 + i)),
                 qPrintable(reports[i]));
}

void TestConsoleTranscript::liveFileFailureReportedOnce_data()
{
    QTest::addColumn<bool>("atOpen");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder: cannot be opened") << true << "opened"
                                                << "Is a directory";
    QTest::newRow("past the file size limit in the middle of the probe") << false << "written"
                                                                         << "File too large";
}

// One box, once the window is up and the probe has ended, naming the file
// and the system's reason; the probe loads the pages, and the next action
// works without a second box.
void TestConsoleTranscript::liveFileFailureReportedOnce()
{
    QFETCH(bool, atOpen);
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    ConsoleRig rig;
    rig.addModem();
    const QString path = atOpen ? rig.dir.path() : rig.dir.filePath(QStringLiteral("live.txt"));
    std::unique_ptr<FileSizeLimit> limit;
    rig.beforeShow = [&](TForm1& form) {
        form.setTranscriptFile(QFile::encodeName(path).toStdString());
        if (!atOpen) // the header fits, the probe's first line does not
            limit = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(QFileInfo(path).size() + 8));
    };
    bool upAtBox = false;
    bool loadedAtBox = false;
    rig.closer.onSeen = [&](const SeenBox&) {
        upAtBox = rig.form->isVisible();
        loadedAtBox = rig.form->PageControl1->isVisible() && !rig.form->ALL_MName_Edit->text().isEmpty();
    };
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    limit.reset();

    QTRY_COMPARE(rig.closer.messages().size(), std::size_t(1));
    const SeenBox box = rig.closer.messages()[0];
    QCOMPARE(box.title, ApplicationTitle());
    QCOMPARE(Unfolded(box.text),
             QStringLiteral("The transcript file %1 cannot be %2; the session goes on without it")
                 .arg(path, failure));
    // The path once: the reason without it.
    QCOMPARE(Unfolded(box.detail), reason);
    QVERIFY(upAtBox);
    if (!atOpen)
        QVERIFY(loadedAtBox);
    QCOMPARE(form.ALL_MName_Edit->text(), QStringLiteral("VORN-SIM"));

    const std::size_t kept = form.transcript().entries().size();
    rig.modem->clearReceived();
    form.GetTime_BitBtn->click();
    QVERIFY(rig.modem->waitForReceived(1, 5s));
    QCOMPARE(rig.modem->received()[0].bytes, std::string("AT+T TIME?"));
    QVERIFY(form.transcript().entries().size() > kept);
    QTest::qWait(300);
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
}

QTEST_MAIN(TestConsoleTranscript)
#include "tst_console_transcript.moc"
