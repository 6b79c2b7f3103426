// Saves pictures of the console as a user sees it: the start screen before and
// while the first probe runs, then each of the nine pages, selected as the user selects
// them. The serial port comes from the per-user settings, so a private settings
// folder can bind COM1 to a simulated modem (scripts/screenshots.sh).
//
// usage: mero_page_shots OUTPUT_DIR

#include "CommandBox.h"
#include "Console.h"
#include "Infodlg.h"
#include "MessageMemo.h"
#include "PageControl.h"
#include "SerialSettingsDialog.h"
#include "SetTime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return done();
}

bool Save(QWidget& window, const QDir& dir, const QString& name)
{
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "mero_page_shots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The window, with a picture of the start screen taken the moment the probe
// has written its message (the probe blocks the window right after).
class ShotForm : public TForm1
{
public:
    explicit ShotForm(const QDir& dir) : m_dir(dir) {}
    void setStartMessage(const std::string& text) override
    {
        TForm1::setStartMessage(text);
        if (!m_taken)
            m_taken = Save(*this, m_dir, QStringLiteral("00-probe"));
    }

private:
    QDir m_dir;
    bool m_taken = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mero_page_shots OUTPUT_DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));

    ShotForm form(dir);
    form.show();
    QTest::qWait(300);
    bool ok = Save(form, dir, QStringLiteral("00-start"));

    if (!WaitFor([&] { return form.PageControl1->isVisible(); }, 20000)) {
        std::fprintf(stderr, "mero_page_shots: the first probe did not end\n");
        return 1;
    }
    QTest::qWait(300); // late lines reach the log through the periodic reader
    form.Subject_Edit->setText(QStringLiteral("Meeting moved"));
    form.Message_Memo->setPlainText(QStringLiteral("The meeting moves to 3 pm.\nRoom 2.14 as before."));

    for (int i = 0; i < form.PageControl1->count(); ++i) {
        form.PageControl1->wrappingTabBar()->requestUserChange(i);
        QTest::qWait(100);
        const QString name =
            QStringLiteral("%1-%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(form.PageControl1->tabText(i));
        ok = Save(form, dir, name) && ok;
    }

    // The two dialogs of the menus, as they open.
    TAboutBox about(&form);
    // This program carries no version record; show the console's own.
    about.setProgramPath(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../app/mero")));
    about.show();
    QTest::qWait(100);
    ok = Save(about, dir, QStringLiteral("10-About")) && ok;
    about.hide();
    TSerialFrm settings(form.link().settings(), form.link().lineSettings(), &form);
    settings.show();
    QTest::qWait(100);
    ok = Save(settings, dir, QStringLiteral("11-Communication-Settings")) && ok;
    settings.hide();
    // The box of a store sequence that waits long for the modem's answer.
    TStoreProgressBox progress(&form);
    progress.setActivity(QStringLiteral("Store Parameters to Modem"),
                         QStringLiteral("Waiting for the modem's final answer to group 6 of 7 (POP3) ..."), 6,
                         7);
    progress.show();
    QTest::qWait(100);
    ok = Save(progress, dir, QStringLiteral("12-Store-Progress")) && ok;
    progress.hide();
    // The clock dialog of "&Set Time", with a value as the modem reports it.
    TSetTimeForm setTime(ApplicationTitle(), &form);
    setTime.DateText = QStringLiteral("2026/12/20");
    setTime.TimeText = QStringLiteral("14:05:09");
    setTime.ZoneText = QStringLiteral("+0100");
    setTime.FormShow();
    setTime.show();
    QTest::qWait(100);
    ok = Save(setTime, dir, QStringLiteral("13-Set-Time")) && ok;
    setTime.hide();
    // The input box of "&Command".
    TCommandBox command(QStringLiteral("Send Command to Modem"), QStringLiteral("Command"), 255, &form);
    command.field()->setText(QStringLiteral("AT+T LIST=\"SMS\""));
    command.show();
    QTest::qWait(100);
    ok = Save(command, dir, QStringLiteral("14-Command")) && ok;
    return ok ? 0 : 1;
}
