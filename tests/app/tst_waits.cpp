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
#include <mutex>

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
    QVERIFY(QTest::qWaitForWindowActive(&form));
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
    QVERIFY(QTest::qWaitForWindowActive(&form));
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
    QVERIFY(QTest::qWaitForWindowActive(&form));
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

QTEST_MAIN(TestWaits)
#include "tst_waits.moc"
