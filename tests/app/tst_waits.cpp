// The window while the link waits for the modem: what the user presses and
// clicks meanwhile is dropped, not replayed after the wait; a menu entry that
// starts an action is painted over before the action waits.

#include "ConsoleFixture.h"

#include "ConsoleSubmission.h"
#include "MessageMemo.h"

#include <QLabel>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <xcb/xcb.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The window of ConsoleRig::openWithModem, active as the user's would be.
TForm1& OpenWithModem(ConsoleRig& rig)
{
    TForm1& form = rig.openWithModem();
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

    void progressBoxForLongOperations_data();
    void progressBoxForLongOperations();
    void logKeepsToTheBoxPace();
    void busyCursorUntilThePortFails();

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

namespace {

// Notes what the progress box said and how often it came up; presses
// "Abbrechen" once it has said stopAt, if given, or a later step of the same
// series ("line 41 of 60" for "line 40 of 60": a step is shown at most every
// so often, so the box may pass one by). stoppedAt is the step it stopped at.
struct BoxWatch : QObject
{
    QStringList texts;
    int shown = 0;
    QString stopAt;
    bool stopped = false;
    int stoppedAt = 0;

    // "line 40 of 60" → {"line", 40, 60}
    static std::tuple<QString, int, int> Step(const QString& text)
    {
        const QStringList words = text.split(QLatin1Char(' '));
        if (words.size() != 4 || words[2] != QLatin1String("of"))
            return {text, 0, 0};
        return {words[0], words[1].toInt(), words[3].toInt()};
    }
    bool reached(const QString& text) const
    {
        const auto [series, step, steps] = Step(text);
        const auto [wantedSeries, wantedStep, wantedSteps] = Step(stopAt);
        return text == stopAt ||
               (steps > 0 && series == wantedSeries && steps == wantedSteps && step >= wantedStep);
    }
    TStoreProgressBox* box = nullptr;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shown;
        return false;
    }
    // For the closer: the box is left open (or stopped) and noted.
    bool see(QWidget* modal)
    {
        auto* progress = qobject_cast<TStoreProgressBox*>(modal);
        if (!progress)
            return false;
        if (progress != box) {
            box = progress;
            box->installEventFilter(this);
            shown = 1;
        }
        if (texts.isEmpty() || texts.back() != progress->message()->text())
            texts << progress->message()->text();
        if (!stopAt.isEmpty() && reached(texts.back()) && !stopped) {
            stopped = true;
            stoppedAt = std::get<1>(Step(texts.back()));
            QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
        }
        return true;
    }
};

} // namespace

void TestWaits::progressBoxForLongOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("stopAt"); // empty: the user waits
    QTest::addColumn<bool>("boxExpected");

    QTest::newRow("short message: no box") << "short message" << QString() << false;
    QTest::newRow("long message: the box stays up") << "long message" << QString() << true;
    QTest::newRow("long message: Abbrechen") << "long message"
                                             << "line 40 of 60" << true;
    QTest::newRow("probe, answering modem: no box") << "probe" << QString() << false;
    QTest::newRow("probe, silent after AT: Abbrechen") << "silent probe"
                                                       << "query 2 of 10" << true;
}

// The box comes up once the waits of an operation have lasted 3 s and says
// where the operation stands; it stays up, once, until the operation ends.
// "Abbrechen" ends a message with ESC at the next prompt and nothing more,
// and the probe's series, whose answers so far are parsed.
void TestWaits::progressBoxForLongOperations()
{
    QFETCH(QString, operation);
    QFETCH(QString, stopAt);
    QFETCH(bool, boxExpected);

    ConsoleRig rig;
    TForm1& form = OpenWithModem(rig);
    BoxWatch watch;
    watch.stopAt = stopAt;
    rig.closer.leaveOpen = [&](QWidget* modal) { return watch.see(modal); };
    const auto started = Clock::now();

    if (operation.endsWith(QLatin1String("message"))) {
        // Each line of a message waits its pacing and its prompt: 60 lines
        // take over 5 s.
        const int lines = operation == QLatin1String("long message") ? 59 : 5;
        QStringList body;
        for (int i = 1; i <= lines; ++i)
            body << QStringLiteral("line %1").arg(i);
        rig.clickTab(form.TabSheet_Fax);
        form.Subject_Edit->setText(QStringLiteral("Topic"));
        form.Message_Memo->setPlainText(body.join(QLatin1Char('\n')));
        QTest::mouseClick(form.Send_Fax_BitBtn, Qt::LeftButton);
    } else {
        if (operation == QLatin1String("silent probe")) {
            rig.modem->setReceivedHandler([&](const mero::sim::Received& item) {
                if (item.bytes == "AT+VORN=2")
                    rig.modem->setFault(mero::sim::Fault::Silent);
            });
        }
        form.Reset1->trigger();
    }
    const auto took = Clock::now() - started;

    QCOMPARE(!watch.texts.isEmpty(), boxExpected);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(rig.closer.messages().empty());
    // What the modem has received once the last byte has arrived.
    QTest::qWait(200);
    const std::string wire = rig.modem->receivedBytes();
    if (!boxExpected)
        return;
    QCOMPARE(watch.shown, 1); // never closed and opened again
    QVERIFY(watch.texts.size() >= 2);
    if (operation == QLatin1String("long message")) {
        QVERIFY2(watch.texts.front().startsWith(QLatin1String("line ")), qPrintable(watch.texts.front()));
        if (stopAt.isEmpty()) {
            QCOMPARE(watch.texts.back(), QStringLiteral("line 60 of 60"));
            QCOMPARE(Count(wire, "\x1a"), 1);
        } else {
            // ESC at the prompt that answered the line under way, then nothing.
            QVERIFY2(wire.ends_with("\x1b\r"), wire.c_str());
            QCOMPARE(Count(wire, "\x1a"), 0);
            QVERIFY(watch.stopped);
            // Dialogue line 40 is the body's line 39: the one before it went
            // out, it may have, none after it did.
            QVERIFY(watch.stoppedAt >= 40 && watch.stoppedAt < 60);
            const std::string before = "line " + std::to_string(watch.stoppedAt - 2) + "\r";
            const std::string after = "line " + std::to_string(watch.stoppedAt) + "\r";
            QCOMPARE(Count(wire, before), 1);
            QCOMPARE(Count(wire, after), 0);
        }
    } else {
        // The series ended at the second query, well before its 46 s.
        QCOMPARE(watch.texts.back(), QStringLiteral("query 2 of 10"));
        QVERIFY(watch.stopped);
        // Stopped in its pacing, query 2 is held back; in its wait, it went out.
        QVERIFY2(wire.ends_with("AT+VORN=2\r") || wire.ends_with("AT+T ECHO=\"ON\"\r"), wire.c_str());
        QVERIFY(took < 10s);
        QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet_ALL);
    }
}

// While a wait lasts long the window shows the busy cursor; a port that
// fails ends the wait, and the cursor is the normal one again for the
// report and after it.
// While the progress box shows, the log shows new lines as often as the box
// shows a new step, not once per line; once the operation has ended it shows
// every line at once.
void TestWaits::logKeepsToTheBoxPace()
{
    ConsoleRig rig;
    TForm1& form = OpenWithModem(rig);
    rig.closer.leaveOpen = [](QWidget* modal) { return qobject_cast<TStoreProgressBox*>(modal) != nullptr; };
    struct LogPaint
    {
        bool underBox;
        std::size_t lines;
    };
    std::vector<LogPaint> paints;
    struct Recorder : QObject
    {
        std::function<void()> paint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                paint();
            return false;
        }
    } recorder;
    recorder.paint = [&] {
        const QWidget* box = form.progressBox();
        paints.push_back({box != nullptr && box->isVisible(), form.logView().lineCount()});
    };
    form.Response_Memo->viewport()->installEventFilter(&recorder);

    QStringList body;
    for (int i = 1; i <= 59; ++i)
        body << QStringLiteral("line %1").arg(i);
    rig.clickTab(form.TabSheet_Fax);
    form.Subject_Edit->setText(QStringLiteral("Topic"));
    form.Message_Memo->setPlainText(body.join(QLatin1Char('\n')));
    const std::size_t before = form.logView().lineCount();
    QTest::mouseClick(form.Send_Fax_BitBtn, Qt::LeftButton);
    const std::size_t after = form.logView().lineCount();
    QVERIFY2(after >= before + 60, qPrintable(QStringLiteral("%1 then %2").arg(before).arg(after)));
    QTRY_VERIFY(!paints.empty() && paints.back().lines >= after);
    form.Response_Memo->viewport()->removeEventFilter(&recorder);

    // The paints that brought new lines while the box showed, and those lines.
    int newLinesPaints = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t seen = before;
    for (const LogPaint& paint : paints) {
        if (paint.underBox && paint.lines > seen) {
            ++newLinesPaints;
            first = first == 0 ? seen : first;
            last = paint.lines;
        }
        seen = paint.lines;
    }
    const auto linesUnderBox = static_cast<int>(last - first);
    // Each line of the message takes its pacing and its prompt, some 90 ms; a
    // step is shown at most every second.
    QVERIFY2(linesUnderBox >= 8, qPrintable(QString::number(linesUnderBox)));
    QVERIFY2(newLinesPaints * 2 <= linesUnderBox,
             qPrintable(QStringLiteral("%1 paints for %2 lines").arg(newLinesPaints).arg(linesUnderBox)));
}

void TestWaits::busyCursorUntilThePortFails()
{
    ConsoleRig rig;
    TForm1& form = OpenWithModem(rig);
    rig.clickTab(form.TabSheet_Fax);
    form.Message_Memo->setPlainText(QStringLiteral("body"));
    rig.modem->setFault(mero::sim::Fault::Silent);
    // Timed from the click on the window's side: the operation's waits, the
    // pacing before its first line among them, cannot have lasted longer.
    std::vector<std::pair<Clock::duration, bool>> seen; // since the click, busy
    Clock::time_point clicked;
    struct Painted : QObject
    {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && onPaint)
                onPaint();
            return false;
        }
    } painted;
    painted.onPaint = [&] {
        if (clicked != Clock::time_point())
            seen.emplace_back(Clock::now() - clicked,
                              QGuiApplication::overrideCursor() &&
                                  QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
    };
    form.Response_Memo->viewport()->installEventFilter(&painted);
    bool busyAtReport = true;
    rig.closer.onSeen = [&](const SeenBox&) { busyAtReport = QGuiApplication::overrideCursor() != nullptr; };
    std::thread modemSide([&] {
        rig.modem->waitForReceived(1, 5s);
        // Lines that the log shows while the wait lasts, then the line fails.
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(100ms);
            rig.modem->inject("RING\r\n");
        }
        rig.modem->setFault(mero::sim::Fault::HangUp);
    });

    clicked = Clock::now();
    QTest::mouseClick(form.Send_Fax_BitBtn, Qt::LeftButton);
    modemSide.join();

    form.Response_Memo->viewport()->removeEventFilter(&painted);
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    QVERIFY(rig.closer.messages()[0].text.startsWith(QStringLiteral("The connection on COM1 has failed")));
    QVERIFY(!busyAtReport);
    QVERIFY(!QGuiApplication::overrideCursor());
    bool busyLate = false;
    for (const auto& [into, busy] : seen) {
        if (into < 300ms)
            QVERIFY(!busy); // not for a short wait
        busyLate = busyLate || (into > 550ms && busy);
    }
    QVERIFY(busyLate);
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
