// "Save As..." and "Load From..." in the window, as a user meets them: the two
// file dialogs and what they propose, the controls and the log after a save or
// a load, the four setters a load sends to the simulated modem, cancelled
// dialogs, and saves and loads that fail.

#include "ConsoleFixture.h"
#include "FileDialogHand.h"

#include "ParameterSetFile.h"
#include "Transcript.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTreeView>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// What both dialogs show the first time they open.
void VerifyFirstShowing(const SeenDialog& dialog, const QString& name, const QString& title)
{
    QCOMPARE(dialog.name, name);
    QCOMPARE(dialog.title, title);
    QCOMPARE(dialog.filters, QStringList{QStringLiteral("Parameter Set (*.vnm)")});
    QCOMPARE(dialog.suffix, QStringLiteral("vnm"));
    QCOMPARE(dialog.proposed, QStringLiteral("VornMsgConfig"));
    QCOMPARE(dialog.folder, QDir::currentPath());
    QVERIFY(!dialog.native);
}

QByteArray ReadRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

const QByteArray kOfficeSet = "AT+T VERBOSE:\"ON\"\r\n"
                              "AT+T Answer:\"Off\"\r\n"
                              "AT+T SEND=\"ALL; DialPrefix:0; ModemName:Desk; ModemNumber:0301234\"\r\n"
                              "AT+T SEND=\"SMS; ServiceCentreNumber:0172; To:+49 (171) 5\"\r\n"
                              "AT+T SEND=\"POP3; Dial:; PPPUser:; PPPPassword:pp; Username:u; Password:pw; "
                              "POP3Mailserver:pop; Flags:d\"\r\n"
                              "AT+T Speaker:\"Max\"\r\n"
                              "AT+T MSN:\"4711\"\r\n"
                              "AT+T Redial:\"3\"\r\n";

// A window whose first probe has loaded from the simulated modem, and the
// office set on disk beside it; returns the set's path, empty on failure.
QString OpenLoadedWithOfficeSet(ConsoleRig& rig)
{
    rig.addModem();
    rig.open();
    if (!rig.waitForLoad())
        return {};
    const QString path = rig.dir.filePath(QStringLiteral("office.vnm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kOfficeSet) != kOfficeSet.size())
        return {};
    return path;
}

// The controls as a user would read them off the pages.
QStringList Shown(const TForm1& form)
{
    return {form.ALL_MName_Edit->text(),
            form.SMS_To_Edit->text(),
            form.SMS_cb_Type->currentText(),
            form.POP3_UserPass_Edit->text(),
            form.Pop3NoDeleteMsg_ChBox->isChecked() ? "d" : ".",
            form.Verbose_CBox->isChecked() ? "verbose" : "quiet",
            form.SpeakerVolume_ComboBox->currentText(),
            form.MSN_Edit->text(),
            form.AutoAnswer_CheckBox->isChecked() ? "answer" : "no answer",
            form.Redial_CbBox->currentText(),
            form.RedialDelay_CbBx->currentText()};
}

QStringList Received(const mero::sim::SimModem& modem)
{
    QStringList lines;
    for (const mero::sim::Received& r : modem.received())
        lines << QString::fromStdString(r.bytes);
    return lines;
}

} // namespace

class TestConsoleFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void saveWritesThePagesAndShowsDefaults();
    void loadFillsThePagesAndSendsFourSetters();
    void cancelledDialogsChangeNothing();
    void failedSaveOrLoadIsReported_data();
    void failedSaveOrLoadIsReported();
    void portFailingDuringLoadStillShowsTheFile();
    void notAParameterSetIsRefused_data();
    void notAParameterSetIsRefused();
    void fileErrorKeepsItsLinesWhole();
    void fileDialogShowsEveryColumn();
};

void TestConsoleFiles::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestConsoleFiles::init()
{
    ClearLinkSettings();
}

void TestConsoleFiles::saveWritesThePagesAndShowsDefaults()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    FileHand hand(rig.closer, rig.dir.path(), QStringLiteral("office"));

    form.ALL_MName_Edit->setText(QStringLiteral("Desk \u00e4"));
    form.EM_Pwd_Edit->setText(QStringLiteral("e-secret"));
    form.SetCheckBox(form.Verbose_CBox, true);
    form.link().log().append("+T Speaker: \"Min\"");

    form.SaveParameterAs1->trigger();

    QCOMPARE(hand.seen.size(), std::size_t(1));
    VerifyFirstShowing(hand.seen[0], QStringLiteral("SaveDialog1"),
                       QStringLiteral("Save VornAt Parameter Set "));
    QCOMPARE(hand.seen[0].acceptMode, QFileDialog::AcceptSave);
    QVERIFY(!hand.seen[0].confirmsOverwrite);

    // The bare name got the default extension; the file holds the pages.
    const QString path = rig.dir.filePath(QStringLiteral("office.vnm"));
    const QByteArray bytes = ReadRaw(path);
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 15); // 14 lines, each ended by CR LF
    QCOMPARE(lines[0], QByteArray("AT+T VERBOSE:\"ON\"\r"));
    QVERIFY(lines[2].contains("ModemName:Desk \xE4;"));
    QVERIFY(lines[6].contains("PPPPassword:e-secret;"));
    QCOMPARE(lines[9], QByteArray("AT+T Speaker:\"Off\"\r"));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));

    // The build defaults are shown; the log is empty and shows nothing.
    QCOMPARE(form.SpeakerVolume_ComboBox->currentText(), QStringLiteral("Off"));
    QCOMPARE(form.Redial_CbBox->currentText(), QStringLiteral("0"));
    QCOMPARE(form.RedialDelay_CbBx->currentText(), QStringLiteral("60"));
    QVERIFY(form.link().log().lines().empty());
    QVERIFY(ViewLines(form.Response_Memo).isEmpty());

    // The next save proposes the chosen name in its folder, and replaces the
    // file without asking.
    form.MSN_Edit->setText(QStringLiteral("99"));
    hand.name = QStringLiteral("office.vnm");
    form.SaveParameterAs1->trigger();
    QCOMPARE(hand.seen.size(), std::size_t(2));
    QCOMPARE(hand.seen[1].proposed, QStringLiteral("office.vnm"));
    QCOMPARE(hand.seen[1].folder, QDir(rig.dir.path()).absolutePath());
    QVERIFY(ReadRaw(path).contains("AT+T MSN:\"99\"\r\n"));
    QVERIFY(rig.closer.messages().empty());
}

void TestConsoleFiles::loadFillsThePagesAndSendsFourSetters()
{
    ConsoleRig rig;
    const QString path = OpenLoadedWithOfficeSet(rig);
    QVERIFY(!path.isEmpty());
    TForm1& form = *rig.form;
    rig.modem->clearReceived();
    FileHand hand(rig.closer, rig.dir.path(), QStringLiteral("office.vnm"));

    form.LoadParametersFrom1->trigger();

    QCOMPARE(hand.seen.size(), std::size_t(1));
    VerifyFirstShowing(hand.seen[0], QStringLiteral("OpenDialog1"),
                       QStringLiteral("Load VornAt Parameter Set "));
    QCOMPARE(hand.seen[0].acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(hand.seen[0].fileMode, QFileDialog::ExistingFile);

    // Every field from the file; the recipient keeps its digits; RedialDelay,
    // which the file does not carry, becomes none.
    QCOMPARE(Shown(form), (QStringList{"Desk", "491715", "auto", "pw", "d", "verbose", "Max", "4711",
                                       "no answer", "3", ""}));
    QCOMPARE(Received(*rig.modem), (QStringList{R"(AT+T Speaker="Max")", R"(AT+T MSN="4711")",
                                                R"(AT+T Answer="Off")", R"(AT+T Redial="3")"}));
    QVERIFY(form.link().log().lines().empty());
    QVERIFY(ViewLines(form.Response_Memo).isEmpty());
    QVERIFY(rig.closer.messages().empty());

    // Each dialog remembers its own choice.
    form.LoadParametersFrom1->trigger();
    hand.name.clear();
    form.SaveParameterAs1->trigger();
    QCOMPARE(hand.seen.size(), std::size_t(3));
    QCOMPARE(hand.seen[1].proposed, QStringLiteral("office.vnm"));
    QCOMPARE(hand.seen[2].proposed, QStringLiteral("VornMsgConfig"));
}

void TestConsoleFiles::cancelledDialogsChangeNothing()
{
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    FileHand hand(rig.closer); // gives no name: the dialogs are cancelled
    form.link().log().append("AT+T MSN?");
    form.link().log().append("+T MSN: \"12\"");
    form.EM_Pwd_Edit->setText(QStringLiteral("typed"));
    form.SpeakerVolume_ComboBox->setCurrentIndex(-1);
    const QStringList shown = Shown(form);
    const std::vector<std::string> log = form.link().log().lines().copy();
    const QStringList view = ViewLines(form.Response_Memo);
    rig.modem->clearReceived();

    form.SaveParameterAs1->trigger();
    form.LoadParametersFrom1->trigger();

    QCOMPARE(hand.seen.size(), std::size_t(2));
    QCOMPARE(Shown(form), shown);
    QCOMPARE(form.EM_Pwd_Edit->text(), QStringLiteral("typed"));
    QCOMPARE(form.link().log().lines(), log);
    QCOMPARE(ViewLines(form.Response_Memo), view);
    QVERIFY(!rig.modem->waitForReceived(1, 300ms));
    QVERIFY(QDir(rig.dir.path()).entryList({QStringLiteral("*.vnm")}, QDir::Files).isEmpty());
}

void TestConsoleFiles::failedSaveOrLoadIsReported_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason");
    QTest::newRow("save past the file size limit") << true << "limit"
                                                   << "File too large";
    QTest::newRow("load of a file that vanished") << false << "vanish"
                                                  << "No such file or directory";
    QTest::newRow("load of a file far too large") << false << "large"
                                                  << "the file holds";
}

void TestConsoleFiles::failedSaveOrLoadIsReported()
{
    QFETCH(bool, save);
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    FileHand hand(rig.closer, rig.dir.path(), QStringLiteral("set.vnm"));
    const QString path = rig.dir.filePath(hand.name);
    const QByteArray earlier = "AT+T MSN:\"earlier\"\r\n";
    WriteRaw(path, cause == "large" ? QByteArray(mero::kMaxParameterSetBytes + 1, '\n') : earlier);
    form.link().log().append("OK");
    form.ALL_MName_Edit->setText(QStringLiteral("typed"));
    const QStringList shown = Shown(form);

    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    if (cause == "limit") {
        rlimit limit = saved;
        limit.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    } else if (cause == "vanish") {
        hand.afterAccept = [&path] { QFile::remove(path); };
    }
    if (save)
        form.SaveParameterAs1->trigger();
    else
        form.LoadParametersFrom1->trigger();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);

    // One box, naming the file and the system's reason.
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    const SeenBox box = rig.closer.messages()[0];
    QVERIFY2(box.text.contains(path), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    if (save) {
        QCOMPARE(ReadRaw(path), earlier);
        QVERIFY(form.link().log().lines().empty());
        QVERIFY(ViewLines(form.Response_Memo).isEmpty());
    } else {
        QCOMPARE(Shown(form), shown);
        QCOMPARE(form.link().log().lines(), std::vector<std::string>{"OK"});
        QCOMPARE(ViewLines(form.Response_Memo), QStringList{"OK"});
    }
}

void TestConsoleFiles::portFailingDuringLoadStillShowsTheFile()
{
    ConsoleRig rig;
    const QString path = OpenLoadedWithOfficeSet(rig);
    QVERIFY(!path.isEmpty());
    TForm1& form = *rig.form;
    FileHand hand(rig.closer, rig.dir.path(), QStringLiteral("office.vnm"));
    // No reader pass may meet the failure before the load does. The device
    // goes with its line, so that the window cannot reopen the path on a
    // pseudo-terminal that another program has been given since.
    form.Timer1->stop();
    QFile::remove(QString::fromStdString(rig.modem->devicePath()));
    rig.modem->setFault(mero::sim::Fault::HangUp);

    form.LoadParametersFrom1->trigger();

    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    QCOMPARE(form.ALL_MName_Edit->text(), QStringLiteral("Desk"));
    QCOMPARE(form.SpeakerVolume_ComboBox->currentText(), QStringLiteral("Max"));
    QVERIFY(form.Verbose_CBox->isChecked());
}

void TestConsoleFiles::notAParameterSetIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("64 KiB of random bytes") << QStringLiteral("random");
    // The probe's queries and the modem's answers, each line behind its time
    // and direction, as "Save Transcript As..." writes them.
    QTest::newRow("saved transcript of the probe") << QStringLiteral("transcript");
}

void TestConsoleFiles::notAParameterSetIsRefused()
{
    QFETCH(QString, kind);
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    FileHand hand(rig.closer, rig.dir.path(), kind + QStringLiteral(".vnm"));
    const QString path = rig.dir.filePath(hand.name);
    if (kind == "transcript") {
        const mero::TranscriptFault fault =
            mero::SaveTranscript(form.transcript(), QFile::encodeName(path).toStdString());
        QVERIFY2(!fault.failed(), fault.reason.c_str());
        // It holds the set's settings and groups, though not at a line's start.
        const QByteArray text = ReadRaw(path);
        QVERIFY2(text.contains(" RX +T Speaker: \"") && text.contains(" RX +T SEND: \"TransMode;"),
                 text.constData());
    } else {
        QByteArray random(64 * 1024, '\0');
        quint32 seed = 4711;
        for (char& byte : random) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<char>(seed >> 24);
        }
        WriteRaw(path, random);
    }
    form.ALL_MName_Edit->setText(QStringLiteral("typed"));
    const QStringList shown = Shown(form);
    const QStringList log = ViewLines(form.Response_Memo);
    rig.modem->clearReceived();

    form.LoadParametersFrom1->trigger();

    // One box naming the file; the pages, the log and the modem's settings stay.
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    const SeenBox box = rig.closer.messages()[0];
    QCOMPARE(box.title, ApplicationTitle());
    // (folded at a blank where the screen ends)
    QCOMPARE(QString(box.text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
             "\"" + path + "\" is not a parameter set.");
    QVERIFY2(box.detail.contains(QStringLiteral("nothing was sent")), qPrintable(box.detail));
    QCOMPARE(Shown(form), shown);
    QCOMPARE(ViewLines(form.Response_Memo), log);
    QVERIFY(!rig.modem->waitForReceived(1, 300ms));
}

void TestConsoleFiles::fileErrorKeepsItsLinesWhole()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    // A path wider than half the screen, where the toolkit's box breaks a
    // line, yet narrower than the screen.
    const int screenWidth = form.screen()->availableGeometry().width();
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    QString folder = rig.dir.filePath(QStringLiteral("sets"));
    auto quoted = [&folder] { return "\"" + folder + "/office.vnm\":"; };
    while (metrics.horizontalAdvance(quoted()) < screenWidth / 2 + 40)
        folder += QStringLiteral("-of-the-office");
    if (metrics.horizontalAdvance(quoted()) > screenWidth - 120)
        QSKIP("the scratch folder's path is too wide for this screen");
    QVERIFY(QDir().mkpath(folder));
    FileHand hand(rig.closer, folder, QStringLiteral("office.vnm"));
    const QString path = QDir(folder).filePath(hand.name);
    WriteRaw(path, QByteArray(mero::kMaxParameterSetBytes + 1, '\n'));
    QStringList lines;
    int labelWidth = 0;
    int widestLine = 0;
    rig.closer.leaveOpen = [&](QWidget* modal) {
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            auto* label = message->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            lines = label->text().split(QLatin1Char('\n'));
            labelWidth = label->width();
            for (const QString& line : lines)
                widestLine = std::max(widestLine, label->fontMetrics().horizontalAdvance(line));
        }
        return false;
    };

    form.LoadParametersFrom1->trigger();

    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    QVERIFY(widestLine > screenWidth / 2);
    // The path stands on a line of its own, whole, with the reason beneath.
    QCOMPARE(lines.value(0), QStringLiteral("Cannot load the parameter set from"));
    QCOMPARE(lines.value(1), "\"" + path + "\":");
    QVERIFY2(lines.value(2).startsWith(QStringLiteral("the file holds")), qPrintable(lines.join('|')));
    QVERIFY2(widestLine <= labelWidth, qPrintable(QStringLiteral("%1 > %2").arg(widestLine).arg(labelWidth)));
}

void TestConsoleFiles::fileDialogShowsEveryColumn()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    // The toolkit's own first widths (not those an earlier dialog left behind),
    // which are made for shorter entries than these.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
    const QString folder = rig.dir.filePath(QStringLiteral("sets"));
    QVERIFY(QDir().mkpath(folder));
    WriteRaw(QDir(folder).filePath(QStringLiteral("office.vnm")), kOfficeSet);
    QStringList cut;
    int rows = 0;
    int looks = 0;
    rig.closer.leaveOpen = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* view = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!view)
            return false;
        if (dialog->directory().absolutePath() != folder) {
            dialog->setDirectory(folder);
            return true;
        }
        // Size, type and date each as wide as what they show, once the folder
        // is read; looked at again meanwhile, for five seconds at most.
        rows = view->model()->rowCount(view->rootIndex());
        cut.clear();
        for (int column = 1; column < view->header()->count(); ++column) {
            if (view->columnWidth(column) < static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column))
                cut << view->model()->headerData(column, Qt::Horizontal).toString();
        }
        return (rows == 0 || !cut.isEmpty()) && ++looks < 250;
    };

    form.LoadParametersFrom1->trigger();

    QCOMPARE(rows, 1);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
}

QTEST_MAIN(TestConsoleFiles)
#include "tst_console_files.moc"
