// The log view as assistive technology reads it, through the toolkit's
// accessibility interface: a list named "Log" whose items are the lines as the
// view shows them, the selected rows, and the events that tell a screen reader
// when lines come and go. And every button that shows only a picture has a
// name a screen reader can say.

#include "Console.h"
#include "LogView.h"
#include "ResponseLog.h"
#include "SetTime.h"
#include "TestScratch.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtTest>

#include <vector>

namespace {

// The view follows the log as the window makes it.
struct Forward : mero::ResponseLogObserver
{
    LogView& view;
    explicit Forward(LogView& v) : view(v) {}
    void lineAppended(std::string_view) override { view.lineAppended(); }
    void cleared() override { view.logCleared(); }
    void trimmed(std::size_t count) override { view.oldestRemoved(count); }
};

struct ViewRig
{
    mero::ResponseLog log;
    LogView view;
    Forward forward{view};

    explicit ViewRig(const std::vector<std::string>& lines)
    {
        view.resize(400, 200);
        view.setLog(&log);
        log.setObserver(&forward);
        for (const std::string& line : lines)
            log.append(line);
        view.sync();
        view.show();
    }
    ~ViewRig() { log.setObserver(nullptr); }

    QAccessibleInterface* accessible() { return QAccessible::queryAccessibleInterface(&view); }
    QStringList accessibleLines()
    {
        QStringList lines;
        QAccessibleInterface* list = accessible();
        for (int i = 0; i < list->childCount(); ++i)
            lines << list->child(i)->text(QAccessible::Name);
        return lines;
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers,
                          view.rowRect(static_cast<std::size_t>(row)).center());
    }
};

// What the update handler heard of the view.
QObject* g_listened = nullptr;
struct Heard
{
    QAccessible::Event type;
    int change; // the table change, or -1
    int first;
    int last;
};
std::vector<Heard> g_heard;

void NoteEvent(QAccessibleEvent* event)
{
    // Focus and state changes of the window are the toolkit's own business.
    if (event->object() != g_listened ||
        (event->type() != QAccessible::TableModelChanged && event->type() != QAccessible::SelectionWithin))
        return;
    if (event->type() == QAccessible::TableModelChanged) {
        auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
        g_heard.push_back({event->type(), change->modelChangeType(), change->firstRow(), change->lastRow()});
    } else {
        g_heard.push_back({event->type(), -1, -1, -1});
    }
}

// Waits for a popup menu to open, then hands it to act, which must close it.
class PopupHand : public QObject
{
public:
    std::function<void(QMenu&)> act;
    QStringList entries; // the captions the menu showed
    int seen = 0;

    PopupHand()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            ++seen;
            entries.clear();
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    entries << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
            }
            act(*menu);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

QAction* Entry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TestLogView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void linesReadAsAListNamedLog();
    void selectedRows();
    void eventsWhenLinesComeAndGo();
    void pictureButtonsHaveNames();
    void contextMenu();
    void scrollBarsComeAndGoWithTheLines();
    void screenShowsWhatAWholePaintShows_data();
    void screenShowsWhatAWholePaintShows();
};

void TestLogView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestLogView::linesReadAsAListNamedLog()
{
    ViewRig rig({"AT", "+T SEND: \"EMail; Dial:0; PPPPassword:s3cret; Flags:none\"", "esc \x1b end", "OK"});

    QAccessibleInterface* list = rig.accessible();
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Log"));
    QVERIFY(list->state().readOnly);
    QCOMPARE(list->childCount(), 4);
    QCOMPARE(rig.accessibleLines(),
             (QStringList{QStringLiteral("AT"),
                          QStringLiteral("+T SEND: \"EMail; Dial:0; PPPPassword:********; Flags:none\""),
                          QStringLiteral(u"esc \u241b end"), QStringLiteral("OK")}));
    QAccessibleInterface* row = list->child(3);
    QCOMPARE(row->role(), QAccessible::ListItem);
    QCOMPARE(row->parent(), list);
    QCOMPARE(list->indexOfChild(row), 3);
    QVERIFY(!row->state().selected);
    QVERIFY(list->tableInterface());
    QCOMPARE(list->tableInterface()->rowCount(), 4);
    QCOMPARE(list->tableInterface()->cellAt(1, 0), list->child(1));
    // A row in sight stands where the view paints it.
    QCOMPARE(list->childAt(row->rect().center().x(), row->rect().center().y()), row);
}

void TestLogView::selectedRows()
{
    ViewRig rig({"one", "two", "three", "four"});
    QAccessibleTableInterface* table = rig.accessible()->tableInterface();
    QCOMPARE(table->selectedRowCount(), 0);

    rig.clickRow(1);
    rig.clickRow(2, Qt::ShiftModifier);
    QCOMPARE(table->selectedRows(), (QList<int>{1, 2}));
    QVERIFY(rig.accessible()->child(2)->state().selected);
    QVERIFY(!rig.accessible()->child(3)->state().selected);
    QCOMPARE(rig.view.selectedText(), QStringLiteral("two\nthree"));

    // Selected by assistive technology: the view selects the same rows.
    QVERIFY(table->selectRow(3));
    QCOMPARE(table->selectedRows(), (QList<int>{1, 2, 3}));
    QVERIFY(table->unselectRow(1));
    QCOMPARE(rig.view.selectedText(), QStringLiteral("three\nfour"));

    rig.view.selectAll();
    QCOMPARE(table->selectedRowCount(), 4);
}

void TestLogView::eventsWhenLinesComeAndGo()
{
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!platform)
        QSKIP("the platform has no accessibility");
    platform->setActive(true);
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(NoteEvent);
    ViewRig rig({"first"});
    g_listened = &rig.view;
    g_heard.clear();

    rig.log.append("second");
    rig.log.append("third");
    QTRY_VERIFY(!g_heard.empty()); // shown, and told, a moment after they came
    QCOMPARE(g_heard.size(), std::size_t(1));
    QCOMPARE(g_heard[0].change, int(QAccessibleTableModelChangeEvent::RowsInserted));
    QCOMPARE(g_heard[0].first, 1);
    QCOMPARE(g_heard[0].last, 2);
    QCOMPARE(rig.accessible()->child(2)->text(QAccessible::Name), QStringLiteral("third"));

    g_heard.clear();
    rig.log.clear();
    QCOMPARE(g_heard.size(), std::size_t(1));
    QCOMPARE(g_heard[0].change, int(QAccessibleTableModelChangeEvent::ModelReset));
    QCOMPARE(rig.accessible()->childCount(), 0);

    g_heard.clear();
    rig.log.append("after");
    QTRY_VERIFY(!g_heard.empty());
    QCOMPARE(g_heard[0].first, 0);
    QCOMPARE(rig.accessibleLines(), QStringList{QStringLiteral("after")});

    g_heard.clear();
    rig.clickRow(0);
    QCOMPARE(g_heard.size(), std::size_t(1));
    QCOMPARE(g_heard[0].type, QAccessible::SelectionWithin);

    QAccessible::installUpdateHandler(previous);
    platform->setActive(false);
}

void TestLogView::pictureButtonsHaveNames()
{
    TForm1 form;
    form.Timer2->stop();
    TSetTimeForm setTime(QStringLiteral("MERO"));
    form.show();
    form.ShowWorkingArea();
    setTime.show();
    QCOMPARE(QAccessible::queryAccessibleInterface(form.SpeedButton1)->text(QAccessible::Name),
             QStringLiteral("Clear"));
    int pictureOnly = 0;
    for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&setTime)}) {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!button->text().isEmpty() || !button->isVisibleTo(window))
                continue;
            ++pictureOnly;
            QVERIFY2(!QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty(),
                     qPrintable(button->objectName()));
        }
    }
    QVERIFY(pictureOnly >= 1); // the clock button at least
}

// The right button and the Menu key open the same menu; its "Clear" empties
// the log as the button does, "Select All" and "Copy" act on the rows.
void TestLogView::contextMenu()
{
    TForm1 form;
    form.Timer2->stop();
    form.show();
    form.ShowWorkingArea();
    for (const char* line : {"AT", "OK", "+T TIME: \"2026/01/02,10:11:12,+0100\""})
        form.link().log().append(line);
    form.Response_Memo->sync();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    LogView* view = form.Response_Memo;
    QWindow* window = form.windowHandle();

    PopupHand hand;
    hand.act = [](QMenu& menu) { Entry(menu, QStringLiteral("Select All"))->trigger(), menu.close(); };
    QTest::mouseClick(window, Qt::RightButton, {}, view->viewport()->mapTo(&form, view->rowRect(1).center()));
    QTRY_COMPARE(hand.seen, 1);
    QCOMPARE(hand.entries, (QStringList{QStringLiteral("Copy (off)"), QStringLiteral("Select All"),
                                        QStringLiteral("Clear"), QStringLiteral("Save Transcript As...")}));
    QCOMPARE(view->selectedRows(), std::make_pair(std::ptrdiff_t(0), std::ptrdiff_t(2)));

    // The Menu key: the platform turns it into a context menu event from the
    // keyboard (X11 does; the offscreen platform has no such key).
    hand.act = [](QMenu& menu) { Entry(menu, QStringLiteral("Copy"))->trigger(), menu.close(); };
    const auto menuKey = [view] {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), view->mapToGlobal(QPoint()));
        QApplication::sendEvent(view, &event);
    };
    menuKey();
    QTRY_COMPARE(hand.seen, 2);
    QCOMPARE(hand.entries.value(0), QStringLiteral("Copy"));
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("AT\nOK\n+T TIME: \"2026/01/02,10:11:12,+0100\""));

    hand.act = [](QMenu& menu) { Entry(menu, QStringLiteral("Clear"))->trigger(), menu.close(); };
    menuKey();
    QTRY_COMPARE(hand.seen, 3);
    QTRY_COMPARE(form.link().log().size(), std::size_t(0));
    QCOMPARE(view->lineCount(), std::size_t(0));
}

// The bars show only while there is more than the view holds: lines
// beyond its height bring the vertical one, a line beyond its width the
// horizontal one, and "Clear" takes both away again.
void TestLogView::scrollBarsComeAndGoWithTheLines()
{
    ViewRig rig({"one", "two"});
    QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
    QScrollBar* down = rig.view.verticalScrollBar();
    QScrollBar* across = rig.view.horizontalScrollBar();
    QVERIFY(!down->isVisible());
    QVERIFY(!across->isVisible());
    for (int i = 0; i < 200; ++i)
        rig.log.append("line " + std::to_string(i));
    rig.view.sync();
    QTRY_VERIFY(down->isVisible());
    QCOMPARE(down->value(), down->maximum());
    QVERIFY(!across->isVisible());
    rig.log.append(std::string(500, 'w'));
    rig.view.sync();
    QTRY_VERIFY(across->isVisible());
    rig.log.clear();
    QTRY_VERIFY(!down->isVisible() && !across->isVisible());
}

void TestLogView::screenShowsWhatAWholePaintShows_data()
{
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("trimmed");
    QTest::newRow("lines arriving") << false << false;
    QTest::newRow("with rows selected") << true << false;
    QTest::newRow("oldest lines giving way") << false << true;
}

// The view paints again only the rows that changed and moves those that
// moved: whatever arrives in whatever steps (single lines, many at once, an
// unfinished line that grows, is completed or goes), the screen shows what a
// paint of the whole view shows.
void TestLogView::screenShowsWhatAWholePaintShows()
{
    QFETCH(bool, selection);
    QFETCH(bool, trimmed);
    ViewRig rig({"first"});
    QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
    if (selection)
        rig.view.selectRows(0, 0);
    auto screen = [&] { return rig.view.screen()->grabWindow(rig.view.winId()).toImage(); };
    auto step = [&] {
        rig.view.sync();
        QCoreApplication::processEvents();
        // Painted as a whole, from nothing kept.
        const QImage shown = screen();
        rig.view.viewport()->repaint();
        return shown == screen();
    };
    std::size_t made = 0;
    for (int round = 0; round < 40; ++round) {
        const int burst = round % 5 == 4 ? 23 : round % 3 + 1;
        for (int i = 0; i < burst; ++i, ++made)
            rig.log.append("line " + std::to_string(made) + std::string(made % 7, '.'));
        if (round % 4 == 1)
            rig.view.setUnfinishedLine("> part " + std::to_string(round));
        if (round % 4 == 2)
            rig.view.setUnfinishedLine("> part " + std::to_string(round) + " grown");
        if (round % 4 == 3)
            rig.view.setUnfinishedLine({});
        if (trimmed && round % 10 == 9) {
            // Past the bound of a million lines: the oldest give way.
            const std::size_t dropped = rig.log.droppedLines();
            while (rig.log.droppedLines() == dropped)
                rig.log.append("line " + std::to_string(made++));
        }
        QVERIFY2(step(), qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
