// The window while the link waits for the modem: what the user presses and
// clicks meanwhile is dropped, not replayed after the wait; a menu entry that
// starts an action is painted over before the action waits.

#include "ConsoleFixture.h"

#include "MessageMemo.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <xcb/xcb.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A window on COM1 to a modem already in the extended mode, without the
// start-up probe, so that the modem's record starts empty.
TForm1& OpenWithModem(ConsoleRig& rig)
{
    mero::sim::SimModem& modem = rig.addModem();
    modem.start();
    TForm1& form = rig.openIdle();
    form.link().settings().devices[0] = modem.devicePath();
    if (!form.link().OpenPort() || form.link().SendCommand("AT+VORN=2", 2000) != mero::rcOk)
        qFatal("the simulated modem does not answer");
    modem.clearReceived();
    form.link().log().clear();
    // Without a window manager (Xvfb) the window takes the focus itself.
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        qFatal("the window does not become active");
    return form;
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A click as the platform would queue it: press and release at a point of the widget.
void PostClick(QWidget* widget, QPoint at, QPoint global)
{
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void PostKey(QWidget* widget, Qt::Key key, const QString& text)
{
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// Notes when widgets are painted and hidden, on the window's thread.
class Watch : public QObject
{
public:
    std::vector<std::pair<QObject*, Clock::time_point>> painted;
    std::vector<std::pair<QObject*, Clock::time_point>> hidden;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.emplace_back(watched, Clock::now());
        else if (event->type() == QEvent::Hide)
            hidden.emplace_back(watched, Clock::now());
        return false;
    }
};

// Real input through the X server, as a user's hand gives it.
bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void Xdotool(const QString& arguments)
{
    const std::string command = "xdotool " + arguments.toStdString();
    if (std::system(command.c_str()) != 0)
        qWarning("%s failed", command.c_str());
}

QString At(QPoint global)
{
    return QStringLiteral("mousemove %1 %2").arg(global.x()).arg(global.y());
}

// The screen as the X server holds it, read on a connection of its own, so
// that any thread may look while the window's thread waits.
class ScreenReader
{
public:
    ScreenReader() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ScreenReader() { xcb_disconnect(m_connection); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    QByteArray pixels(QRect area) const
    {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(area.x()),
                          static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                          static_cast<uint16_t>(area.height()), ~0u),
            nullptr);
        if (!image)
            return {};
        QByteArray bytes(reinterpret_cast<const char*>(xcb_get_image_data(image)),
                         xcb_get_image_data_length(image));
        std::free(image);
        return bytes;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

} // namespace

class TestWaits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void inputDuringAWaitIsDropped();
    void inputAfterTheWaitIsTaken();
    void menuIsPaintedOverBeforeTheFirstWait();

    // On X11 (the test's second run, under Xvfb), with real input.
    void realInputDuringAWaitIsDropped();
    void menuIsOffTheScreenDuringTheWait();
};

void TestWaits::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestWaits::init()
{
    ClearLinkSettings();
}

// A second click on "Send" and keys typed into the memo while the modem takes
// its time to answer: they reach the window's queue during the wait (posted
// from the modem's thread as the SEND line arrives), and none of them acts.
// The ALL page's button is enabled again as its handler ends, so a click
// replayed then would send the group twice.
void TestWaits::inputDuringAWaitIsDropped()
{
    ConsoleRig rig;
    TForm1& form = OpenWithModem(rig);
    form.ALL_MName_Edit->setText(QStringLiteral("Desk 4"));
    form.Message_Memo->setPlainText(QStringLiteral("body"));
    QPushButton* send = form.Send_ALL_BitBtn;
    const QPoint at = send->rect().center();
    const QPoint global = send->mapToGlobal(at);
    TMessageMemo* memo = form.Message_Memo;
    std::atomic<int> posted{0};
    rig.modem->setFault(mero::sim::Fault::Delay, 400ms);
    rig.modem->setReceivedHandler([&](const mero::sim::Received& item) {
        if (!item.bytes.starts_with("AT+T SEND=") || posted++ > 0)
            return;
        PostClick(send, at, global);
        PostKey(memo, Qt::Key_X, QStringLiteral("x"));
        PostKey(memo, Qt::Key_Return, QStringLiteral("\r"));
    });

    QTest::mouseClick(send, Qt::LeftButton);

    QCOMPARE(posted.load(), 1);
    QVERIFY(send->isEnabled());
    // Time for a replayed click to reach the modem, had it been replayed.
    QTest::qWait(600);
    const std::string wire = rig.modem->receivedBytes();
    QCOMPARE(Count(wire, "AT+T SEND="), 1);
    QCOMPARE(memo->toPlainText(), QStringLiteral("body"));
    QVERIFY(rig.closer.seen.empty());
}

// Input that comes once the wait is over is the user's next action.
void TestWaits::inputAfterTheWaitIsTaken()
{
    ConsoleRig rig;
    TForm1& form = OpenWithModem(rig);
    rig.clickTab(form.TabSheet_Fax);
    form.Message_Memo->setPlainText(QStringLiteral("body"));
    QTest::mouseClick(form.Send_Fax_BitBtn, Qt::LeftButton);
    QTRY_VERIFY(form.Send_Fax_BitBtn->isEnabled()); // the modem's verdict

    PostKey(form.Message_Memo, Qt::Key_X, QStringLiteral("x"));
    PostClick(form.Send_Fax_BitBtn, form.Send_Fax_BitBtn->rect().center(),
              form.Send_Fax_BitBtn->mapToGlobal(form.Send_Fax_BitBtn->rect().center()));
    QTRY_COMPARE(Count(rig.modem->receivedBytes(), "AT+T SEND="), 2);
    QVERIFY(form.Message_Memo->toPlainText().contains(QLatin1Char('x')));
}

// "Store Parameters to Modem" chosen in its menu: the menu is gone and the
// pages are painted where it stood before the first command goes out.
void TestWaits::menuIsPaintedOverBeforeTheFirstWait()
{
    ConsoleRig rig;
    TForm1& form = OpenWithModem(rig);
    QMenuBar* bar = form.menuBar();
    Watch watch;
    form.Options1->installEventFilter(&watch);
    form.TabSheet_ALL->installEventFilter(&watch);

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(form.Options1->menuAction()).center());
    QTRY_VERIFY(form.Options1->isVisible());
    QTest::qWait(50); // painted, as a user would see it
    watch.painted.clear();
    QTest::mouseClick(form.Options1, Qt::LeftButton, {},
                      form.Options1->actionGeometry(form.StoreAll).center());

    form.Options1->removeEventFilter(&watch);
    form.TabSheet_ALL->removeEventFilter(&watch);
    const auto received = rig.modem->received();
    QVERIFY(!received.empty());
    const Clock::time_point firstCommand = received.front().at;
    QVERIFY(!watch.hidden.empty());
    QVERIFY(watch.hidden.front().second < firstCommand);
    bool paintedOver = false;
    for (const auto& [object, at] : watch.painted)
        paintedOver = paintedOver ||
                      (object == form.TabSheet_ALL && at > watch.hidden.front().second && at < firstCommand);
    QVERIFY(paintedOver);
}

// The same as inputDuringAWaitIsDropped, with input the X server queues for
// the window: a second click on "Send", a click into the memo and two keys
// typed there, all while the modem takes its time. Afterwards the window takes
// such input again at once.
void TestWaits::realInputDuringAWaitIsDropped()
{
    if (!OnX11() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs the X11 platform and xdotool (the test's run under Xvfb)");
    ConsoleRig rig;
    TForm1& form = OpenWithModem(rig);
    form.Message_Memo->setPlainText(QStringLiteral("body"));
    QTest::qWait(200); // painted
    QPushButton* send = form.Send_ALL_BitBtn;
    const QPoint sendAt = send->mapToGlobal(send->rect().center());
    const QPoint memoAt = form.Message_Memo->mapToGlobal(form.Message_Memo->rect().center());
    std::atomic<int> typed{0};
    rig.modem->setFault(mero::sim::Fault::Delay, 400ms);
    rig.modem->setReceivedHandler([&](const mero::sim::Received& item) {
        if (!item.bytes.starts_with("AT+T SEND=") || typed > 0)
            return;
        Xdotool(At(sendAt) + QStringLiteral(" click 1 ") + At(memoAt) + QStringLiteral(" click 1 type xy"));
        ++typed;
    });

    Xdotool(At(sendAt) + QStringLiteral(" click 1"));

    QTRY_COMPARE_WITH_TIMEOUT(typed.load(), 1, 10000);
    QTRY_COMPARE(Count(rig.modem->receivedBytes(), "\x1a"), 1); // the handler has ended
    QTest::qWait(800);
    QCOMPARE(Count(rig.modem->receivedBytes(), "AT+T SEND="), 1);
    QCOMPARE(form.Message_Memo->toPlainText(), QStringLiteral("body"));

    rig.modem->setReceivedHandler({});
    Xdotool(At(memoAt) + QStringLiteral(" click 1 type ab"));
    QTRY_VERIFY(form.Message_Memo->toPlainText().contains(QStringLiteral("ab")));
}

// The Options menu chosen with the mouse, "Store Parameters to Modem" in it:
// while the sequence waits for its first answer, the screen where the menu
// stood shows the page again, as it does once everything is over.
void TestWaits::menuIsOffTheScreenDuringTheWait()
{
    if (!OnX11() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs the X11 platform and xdotool (the test's run under Xvfb)");
    ConsoleRig rig;
    TForm1& form = OpenWithModem(rig);
    QTest::qWait(200); // painted
    QMenuBar* bar = form.menuBar();
    Xdotool(At(bar->mapToGlobal(bar->actionGeometry(form.Options1->menuAction()).center())) +
            QStringLiteral(" click 1"));
    QTRY_VERIFY(form.Options1->isVisible());
    QTest::qWait(300); // painted
    const QRect menu = form.Options1->geometry();
    ScreenReader screen;
    const QByteArray withMenu = screen.pixels(menu);
    std::mutex mutex;
    QByteArray duringWait;
    rig.modem->setReceivedHandler([&](const mero::sim::Received&) {
        std::lock_guard lock(mutex);
        if (duringWait.isEmpty())
            duringWait = ScreenReader().pixels(menu);
    });

    Xdotool(At(form.Options1->mapToGlobal(form.Options1->actionGeometry(form.StoreAll).center())) +
            QStringLiteral(" click 1"));

    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->dialogues().size(), std::size_t(7), 10000);
    rig.modem->setReceivedHandler({});
    QTest::qWait(300);
    const QByteArray after = screen.pixels(menu);
    QVERIFY(!withMenu.isEmpty());
    QVERIFY(withMenu != after);
    std::lock_guard lock(mutex);
    QVERIFY(duringWait == after);
}

QTEST_MAIN(TestWaits)
#include "tst_waits.moc"
