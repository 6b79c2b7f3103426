#pragma once

// The console window on the offscreen platform, with a simulated modem on a
// pseudo-terminal bound to COM1, and a hand that closes the modal boxes the
// window opens, the way a user would, noting what each one said.

#include "Console.h"
#include "Infodlg.h"
#include "LogView.h"
#include "PageControl.h"
#include "SerialSettingsDialog.h"
#include "SimModem.h"
#include "TestScratch.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SeenBox
{
    QString kind; // "message", "settings", "about" or the class name
    QString title;
    QString text;
    QString detail;
};

class ModalCloser : public QObject
{
public:
    // What the user does in the serial settings dialog; cancels by default.
    std::function<void(TSerialFrm&)> onSettings = [](TSerialFrm& dialog) { dialog.CancelButton()->click(); };
    // Runs when a box is seen, before it is closed (to look at the window meanwhile).
    std::function<void(const SeenBox&)> onSeen;
    // Asked first about every modal widget; true leaves it open and unnoted
    // (a box that closes itself). Unset, the progress box of a long operation
    // is left open, as a user who waits leaves it.
    std::function<bool(QWidget*)> leaveOpen;
    std::vector<SeenBox> seen;

    ModalCloser()
    {
        m_timer.setInterval(20);
        // A hand that waits inside a dialog (onSettings) lets the event loop
        // run; what shows meanwhile is its business.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_inside)
                return;
            m_inside = true;
            closeActive();
            m_inside = false;
        });
        m_timer.start();
    }

    std::vector<SeenBox> messages() const
    {
        std::vector<SeenBox> out;
        for (const SeenBox& box : seen) {
            if (box.kind == QLatin1String("message"))
                out.push_back(box);
        }
        return out;
    }
    int count(const QString& kind) const
    {
        int n = 0;
        for (const SeenBox& box : seen)
            n += box.kind == kind ? 1 : 0;
        return n;
    }

private:
    void closeActive()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (leaveOpen ? leaveOpen(modal) : modal->inherits("TStoreProgressBox"))
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            note({QStringLiteral("message"), box->windowTitle(), box->text(), box->informativeText()});
            box->done(QMessageBox::Ok);
        } else if (auto* settings = dynamic_cast<TSerialFrm*>(modal)) {
            note({QStringLiteral("settings"), settings->windowTitle(), {}, {}});
            onSettings(*settings);
            if (settings->isVisible())
                settings->reject();
        } else if (auto* about = dynamic_cast<TAboutBox*>(modal)) {
            note({QStringLiteral("about"), about->windowTitle(), {}, {}});
            about->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            note({QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(), {}, {}});
            // onSeen may have answered it (a file dialog given a name).
            if (dialog->isVisible())
                dialog->reject();
        }
    }
    void note(const SeenBox& box)
    {
        seen.push_back(box);
        if (onSeen)
            onSeen(box);
    }

    QTimer m_timer;
    bool m_inside = false;
};

// The log's lines as the view shows them (passwords masked), without the
// unfinished line.
inline QStringList ViewLines(const LogView* view)
{
    QStringList lines;
    for (std::size_t row = 0; row < view->lineCount(); ++row)
        lines << view->lineText(row);
    return lines;
}

// The object names of widgets, and of those among them that are disabled.
inline QStringList Names(const std::vector<QWidget*>& widgets)
{
    QStringList names;
    for (const QWidget* w : widgets)
        names << w->objectName();
    return names;
}

inline QStringList DisabledOf(const std::vector<QWidget*>& widgets)
{
    QStringList names;
    for (const QWidget* w : widgets) {
        if (!w->isEnabled())
            names << w->objectName();
    }
    return names;
}

// Starts every test with empty per-user settings.
inline void ClearLinkSettings()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vorn"),
              QStringLiteral("VornExtAt"))
        .clear();
}

struct ConsoleRig
{
    QTemporaryDir dir;
    std::unique_ptr<mero::sim::SimModem> modem;
    std::unique_ptr<TForm1> form;
    ModalCloser closer;
    std::chrono::steady_clock::time_point created;
    // Runs in open() once the window is made, before it shows (as main() sets it up).
    std::function<void(TForm1&)> beforeShow;

    std::string path(const char* name) const
    {
        return QDir(dir.path()).filePath(QLatin1String(name)).toStdString();
    }

    // A modem on COM1 (not yet answering), to be set up before start().
    mero::sim::SimModem& addModem()
    {
        modem = std::make_unique<mero::sim::SimModem>(path("ttyCOM1"));
        return *modem;
    }

    // Creates the window with COM1 bound to device (the modem's link by default)
    // and shows it; the first probe follows a second later.
    TForm1& open(std::string device = {})
    {
        if (modem)
            modem->start();
        created = std::chrono::steady_clock::now();
        form = std::make_unique<TForm1>();
        form->link().settings().devices[0] = device.empty() && modem ? modem->devicePath() : device;
        if (beforeShow)
            beforeShow(*form);
        form->show();
        return *form;
    }

    // A window without the start-up probe, its working area shown.
    TForm1& openIdle()
    {
        form = std::make_unique<TForm1>();
        form->Timer2->stop();
        form->show();
        form->ShowWorkingArea();
        return *form;
    }

    // A window on COM1 to a modem already in the extended mode, without the
    // start-up probe, so that the modem's record starts empty.
    TForm1& openWithModem()
    {
        mero::sim::SimModem& simulated = addModem();
        simulated.start();
        TForm1& window = openIdle();
        window.link().settings().devices[0] = simulated.devicePath();
        if (!window.link().OpenPort() || window.link().SendCommand("AT+VORN=2", 2000) != mero::rcOk)
            qFatal("the simulated modem does not answer");
        simulated.clearReceived();
        window.link().log().clear();
        return window;
    }

    // Waits until the probe's load path has selected the ALL page and shown it.
    bool waitForLoad(int timeoutMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (form->PageControl1->isVisible() &&
                form->PageControl1->currentWidget() == form->TabSheet_ALL && !form->Timer2->isActive())
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Selects a page as the user does: a click on its tab.
    void clickTab(QWidget* page)
    {
        WrappingTabBar* bar = form->PageControl1->wrappingTabBar();
        const int index = form->PageControl1->indexOf(page);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->wrappedTabRect(index).center());
    }
};
