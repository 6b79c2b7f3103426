/*
 * Lets screen readers and other assistive tools read the log view as a list of lines and work its
 * selection. Qt asks the installed factory for an interface to the view; that one creates row
 * items on demand and keeps their ids by row number. Neither side stores text or selection: both
 * ask the view at the moment of the call, so answers follow the log as it grows. The view must
 * announce table model changes, because kept row items are dropped only when such a change other
 * than an insertion comes in, or when the view's interface goes.
 */
#include "LogViewAccessible.h"

#include "LogView.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

// The rows a toolkit index can name.
int RowCount(const LogView* view)
{
    // Qt's accessibility calls count in int, the log in size_t; lines beyond INT_MAX are simply
    // not offered.
    return static_cast<int>(std::min<std::size_t>(view->lineCount(), INT_MAX));
}

// The selected lines of the log (the unfinished line is no row here).
std::pair<int, int> SelectedLines(const LogView* view)
{
    // The view's selection can reach past the last log line, onto the unfinished one. With 10
    // lines, a selection of rows 8 to 10 comes out as 8 to 9, and one of row 10 alone as none.
    const auto [first, last] = view->selectedRows();
    const int rows = RowCount(view);
    if (first < 0 || first >= rows)
        return {-1, -1};
    return {static_cast<int>(first), static_cast<int>(std::min<std::ptrdiff_t>(last, rows - 1))};
}

// One line of the log as a list item. It holds only its row number and reads
// the line when asked, so it costs nothing while the log grows.
class LogRowAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    LogRowAccessible(LogView* view, int row) : m_view(view), m_row(row) {}

    // The pointer turns null when the view is destroyed, and the row number can fall past the end
    // when the log is cleared, so a client may still hold an item that no longer stands for a
    // line.
    bool isValid() const override { return m_view && m_row < RowCount(m_view); }
    // A row has no QObject of its own, so Qt cannot tie the item's lifetime to one; the view's
    // interface has to register and delete it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        const QString line = m_view->lineText(static_cast<std::size_t>(m_row));
        // An empty line is a row all the same: its name says so, its value stays empty.
        return line.isEmpty() && t == QAccessible::Name ? QStringLiteral("blank") : line;
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect inView = m_view->rowRect(static_cast<std::size_t>(m_row));
        if (inView.isEmpty())
            return {};
        // The view gives the row in viewport coordinates, while accessibility clients expect
        // screen coordinates.
        return {m_view->viewport()->mapToGlobal(inView.topLeft()), inView.size()};
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.readOnly = true;
        s.selectable = true;
        s.selected = isSelected();
        // Rows scrolled out of sight remain children of the list; an empty rectangle is what marks
        // them as offscreen.
        if (rect().isEmpty()) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the cell part lies at another address than the
        // object, and the caller takes the void pointer for exactly that part.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // --- QAccessibleTableCellInterface ---
    bool isSelected() const override
    {
        const auto [first, last] = SelectedLines(m_view);
        return m_view && first >= 0 && m_row >= first && m_row <= last;
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<LogView> m_view;
    int m_row;
};

// The view: a list, and a table of one column for the selection.
class LogViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit LogViewAccessible(LogView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // Row items are registered with Qt under ids of their own and would outlive this interface if
    // they were not deleted here.
    ~LogViewAccessible() override { forgetRows(); }

    LogView* view() const { return static_cast<LogView*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins; "Log" only fills in for a missing one.
        if (t == QAccessible::Name && view()->accessibleName().isEmpty())
            return QStringLiteral("Log");
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.extSelectable = true;
        return s;
    }

    int childCount() const override { return RowCount(view()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= RowCount(view()))
            return nullptr;
        // An item is reused as long as Qt still knows its id and its row exists. Otherwise the old
        // id is released before a new item takes its place in the hash, so that it is not left
        // registered with nobody to delete it.
        if (const auto found = m_rows.constFind(index); found != m_rows.constEnd()) {
            if (QAccessibleInterface* row = QAccessible::accessibleInterface(*found); row && row->isValid())
                return row;
            QAccessible::deleteAccessibleInterface(*found);
        }
        auto* row = new LogRowAccessible(view(), index);
        // Registering hands the item to Qt's cache, which owns it from here on; only the id is
        // kept.
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The role and parent are checked first, so that a cell of some other table is not taken
        // for a row of this list.
        if (child && child->role() == QAccessible::ListItem && child->parent() == this) {
            if (const auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface())
                return cell->rowIndex();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint inView = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view()->viewport()->rect().contains(inView))
            return nullptr;
        const std::size_t first = view()->firstVisibleRow();
        // At least 1, since the height divides below. With row 100 first in sight and a height of
        // 16, a point at y = 40 falls on row 100 + 40 / 16 = 102. A point below the last line
        // gives a number past the end, for which child() returns null.
        const int height = std::max(1, view()->fontMetrics().lineSpacing());
        return child(static_cast<int>(
            std::min<std::size_t>(first + static_cast<std::size_t>(inView.y() / height), INT_MAX)));
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // --- QAccessibleTableInterface: one column, the rows are the lines ---
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        return column == 0 ? child(row) : nullptr;
    }
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        // Creates and registers an item for each selected line not yet asked for, so after
        // selecting a whole long log this costs far more than selectedRowCount(), which only
        // subtracts.
        for (const int row : selectedRows())
            cells.append(child(row));
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override
    {
        const auto [first, last] = SelectedLines(view());
        // Both ends are included: rows 4 to 6 count as 3.
        return first < 0 ? 0 : last - first + 1;
    }
    int columnCount() const override { return 1; }
    int rowCount() const override { return RowCount(view()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        const auto [first, last] = SelectedLines(view());
        if (first >= 0) {
            rows.reserve(last - first + 1);
            for (int row = first; row <= last; ++row)
                rows.append(row);
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        const auto [first, last] = SelectedLines(view());
        return first >= 0 && row >= first && row <= last;
    }
    // The view selects one run of rows: a row joins it when it touches it,
    // else it becomes the selection alone.
    bool selectRow(int row) override
    {
        if (row < 0 || row >= RowCount(view()))
            return false;
        const auto [first, last] = SelectedLines(view());
        // With rows 4 to 6 selected, row 7 extends the run to 4 to 7, row 5 leaves it as it is,
        // and row 9 replaces it with 9 alone.
        if (first < 0 || row < first - 1 || row > last + 1)
            view()->selectRows(row, row);
        else
            view()->selectRows(std::min(first, row), std::max(last, row));
        return true;
    }
    bool selectColumn(int) override { return false; }
    // Only the run's ends can leave it, so that it stays one run.
    bool unselectRow(int row) override
    {
        const auto [first, last] = SelectedLines(view());
        // A row outside the selection is already as the caller wants it, which counts as success;
        // false is left for a row inside the run, such as 5 in 4 to 6.
        if (first < 0 || row < first || row > last)
            return true;
        if (first == last)
            view()->selectRows(-1, -1);
        else if (row == first)
            view()->selectRows(first + 1, last);
        else if (row == last)
            view()->selectRows(first, last - 1);
        else
            return false;
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // Qt calls this when a table model change is passed to QAccessible::updateAccessibility. If
    // the 3 oldest lines leave the log, an item kept for row 5 would suddenly read what had been
    // row 8, hence the fresh start.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        // Rows added at the end keep every row's number; anything else moves them.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::RowsInserted)
            forgetRows();
    }

private:
    void forgetRows()
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    // Row number to registered id. Ids rather than pointers, because looking up an id whose item
    // is gone yields null instead of a dangling pointer; mutable, because child() is const yet
    // fills it.
    mutable QHash<int, QAccessible::Id> m_rows;
};

// Qt passes the class name as key; null tells it that this factory has nothing for the object.
QAccessibleInterface* LogViewFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("LogView") && object && object->isWidgetType())
        return new LogViewAccessible(static_cast<LogView*>(object));
    return nullptr;
}

} // namespace

// Call this before an interface for a log view is first requested, as Qt keeps the one it has
// created for an object. Further calls do nothing, since the static is initialised once.
void InstallLogViewAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(LogViewFactory);
        return true;
    }();
    (void)installed;
}
