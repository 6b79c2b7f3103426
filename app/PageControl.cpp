/*
 * Lays out, paints and hit-tests tabs in several rows, in place of the one-row geometry of
 * QTabBar. wrap() breaks the tabs into rows, rows() turns them for the selected tab, and
 * layoutRects() makes the rectangles that both painting and the mouse use, so what is drawn and
 * what is clicked agree. Clicks, arrow keys and the page control's Ctrl keys all end in
 * requestUserChange(), which asks the handler instead of switching when one is set. Nothing is
 * cached: rectangles are worked out anew from the current width, tabs and selection.
 */
#include "PageControl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

#include <algorithm>

WrappingTabBar::WrappingTabBar(QWidget* parent) : QTabBar(parent)
{
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setExpanding(false);
    setDrawBase(false);
    setMovable(false);
    setMouseTracking(true);
    // A new selection can turn the order of the rows and so move every tab, which is why the whole
    // bar is repainted and not just two tabs.
    connect(this, &QTabBar::currentChanged, this, [this](int) { update(); });
}

int WrappingTabBar::availableWidth() const
{
    // The parent's width comes first because the bar's own width is a result of sizeHint();
    // measuring by it would let an old, narrow layout hold itself in place.
    if (parentWidget() && parentWidget()->width() > 0)
        return parentWidget()->width();
    return width();
}

int WrappingTabBar::rowHeight() const
{
    int h = 0;
    for (int i = 0; i < count(); ++i)
        h = std::max(h, tabSizeHint(i).height());
    return h;
}

// Tabs in their order, a new row wherever the next tab would not fit.
std::vector<std::vector<int>> WrappingTabBar::wrap(int width) const
{
    std::vector<std::vector<int>> rows;
    int used = 0;
    for (int i = 0; i < count(); ++i) {
        const int w = tabSizeHint(i).width();
        // Tabs of 80, 90 and 70 in a width of 200: the first two use 170, the third would make
        // 240, so it opens a second row. A tab wider than the whole width still gets a row, which
        // it has to itself, and no row is ever empty.
        if (rows.empty() || (used + w > width && !rows.back().empty())) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back(i);
        used += w;
    }
    return rows;
}

// The rows turned so that the row of the selected tab lies next to the pages,
// as multi-row tabs are shown on the desktop.
std::vector<std::vector<int>> WrappingTabBar::rows() const
{
    auto rows = wrap(std::max(1, width()));
    const int current = currentIndex();
    const auto selected = std::find_if(rows.begin(), rows.end(), [current](const std::vector<int>& row) {
        return std::find(row.begin(), row.end(), current) != row.end();
    });
    // With rows 0, 1, 2 and the selected tab in row 0, the order becomes 1, 2, 0: the selected row
    // goes to the bottom and the others keep their cyclic order. Without a current tab nothing is
    // turned.
    if (selected != rows.end())
        std::rotate(rows.begin(), selected + 1, rows.end());
    return rows;
}

std::vector<QRect> WrappingTabBar::layoutRects(int width) const
{
    std::vector<QRect> rects(static_cast<std::size_t>(count()));
    const auto allRows = rows();
    const int h = rowHeight();
    int y = 0;
    for (const auto& row : allRows) {
        int natural = 0;
        for (int i : row)
            natural += tabSizeHint(i).width();
        // Several rows are spread over the full width; a single row keeps its size.
        const int extra = allRows.size() > 1 ? std::max(0, width - natural) : 0;
        int x = 0;
        for (std::size_t k = 0; k < row.size(); ++k) {
            // The pixels left over by the division go one each to the first tabs, so the row ends
            // exactly at the edge: 20 extra pixels over 3 tabs are shared as 7, 7 and 6.
            const int share = extra / static_cast<int>(row.size()) +
                              (static_cast<int>(k) < extra % static_cast<int>(row.size()) ? 1 : 0);
            const int w = tabSizeHint(row[k]).width() + share;
            // Stored by tab index and not by place in the row, so callers can look up a tab
            // without knowing the row order.
            rects[static_cast<std::size_t>(row[k])] = QRect(x, y, w, h);
            x += w;
        }
        y += h;
    }
    return rects;
}

QRect WrappingTabBar::wrappedTabRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return layoutRects(width())[static_cast<std::size_t>(index)];
}

int WrappingTabBar::wrappedTabAt(const QPoint& pos) const
{
    const auto rects = layoutRects(width());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(pos))
            return static_cast<int>(i);
    }
    return -1;
}

QSize WrappingTabBar::sizeHint() const
{
    int natural = 0;
    for (int i = 0; i < count(); ++i)
        natural += tabSizeHint(i).width();
    const int avail = availableWidth();
    const int w = avail > 0 ? std::min(natural, avail) : natural;
    // The rows are counted for the width on offer, not for the current one. Tabs of 80, 90 and 70
    // with 200 available ask for a width of 200 and two rows. A bar without tabs still counts one
    // row, of height 0.
    const auto rowCount = static_cast<int>(wrap(std::max(1, avail > 0 ? avail : natural)).size());
    return {w, std::max(1, rowCount) * rowHeight()};
}

QSize WrappingTabBar::minimumSizeHint() const
{
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, tabSizeHint(i).width());
    return {widest, rowHeight()};
}

void WrappingTabBar::requestUserChange(int index)
{
    // Callers need not check first: a click beside the tabs arrives as -1 and is dropped here, as
    // are the current tab and disabled ones.
    if (index < 0 || index >= count() || index == currentIndex() || !isTabEnabled(index))
        return;
    // With a handler set, the selection stays as it is until the handler itself changes it; that
    // is how it can refuse.
    if (m_userChange)
        m_userChange(index);
    else
        setCurrentIndex(index);
}

void WrappingTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const auto rects = layoutRects(width());
    const auto allRows = rows();
    const int current = currentIndex();

    auto drawTab = [&](int index, std::size_t posInRow, std::size_t rowSize) {
        QStyleOptionTab opt;
        initStyleOption(&opt, index);
        // initStyleOption() fills in the rectangle of the one-row layout, so it is replaced by the
        // wrapped one.
        opt.rect = rects[static_cast<std::size_t>(index)];
        if (rowSize == 1)
            opt.position = QStyleOptionTab::OnlyOneTab;
        else if (posInRow == 0)
            opt.position = QStyleOptionTab::Beginning;
        else if (posInRow + 1 == rowSize)
            opt.position = QStyleOptionTab::End;
        else
            opt.position = QStyleOptionTab::Middle;
        opt.selectedPosition = QStyleOptionTab::NotAdjacent;
        opt.state.setFlag(QStyle::State_MouseOver, index == m_hover && isEnabled());
        opt.state.setFlag(QStyle::State_HasFocus, index == current && hasFocus());
        painter.drawControl(QStyle::CE_TabBarTab, opt);
    };

    // The selected tab last, so that it overlaps its neighbours.
    int currentPos = -1;
    std::size_t currentRowSize = 0;
    for (const auto& row : allRows) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (row[k] == current) {
                currentPos = static_cast<int>(k);
                currentRowSize = row.size();
                // Its place in the row is kept for the call after the loops, since the style draws
                // the ends of a row differently.
                continue;
            }
            drawTab(row[k], k, row.size());
        }
    }
    if (current >= 0 && currentPos >= 0)
        drawTab(current, static_cast<std::size_t>(currentPos), currentRowSize);
}

bool WrappingTabBar::event(QEvent* event)
{
    // The tab bar's own hover tracking knows only its one-row layout.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
        return QWidget::event(event);
    default:
        return QTabBar::event(event);
    }
}

void WrappingTabBar::mousePressEvent(QMouseEvent* event)
{
    // The base class is not called for mouse events: it would look for the tab in its one-row
    // layout and could switch pages past the handler.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    requestUserChange(wrappedTabAt(event->position().toPoint()));
}

void WrappingTabBar::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const int hover = wrappedTabAt(event->position().toPoint());
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void WrappingTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void WrappingTabBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void WrappingTabBar::leaveEvent(QEvent* event)
{
    m_hover = -1;
    update();
    QWidget::leaveEvent(event);
}

void WrappingTabBar::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    if (event->key() == Qt::Key_Left)
        step = -1;
    else if (event->key() == Qt::Key_Right)
        step = 1;
    if (step == 0) {
        // Keys other than Left and Right go on to the parent widget, where the page control can
        // see Ctrl+Tab.
        event->ignore();
        return;
    }
    // Steps over disabled tabs and stops at either end without wrapping round. Just the first
    // enabled tab is asked for; if the handler refuses it, the search does not go on.
    for (int i = currentIndex() + step; i >= 0 && i < count(); i += step) {
        if (isTabEnabled(i)) {
            requestUserChange(i);
            break;
        }
    }
}

void WrappingTabBar::wheelEvent(QWheelEvent* event)
{
    // The wheel does not turn pages: every change goes through the user's click or keys.
    event->ignore();
}

void WrappingTabBar::tabLayoutChange()
{
    // Added, removed or renamed tabs can change the number of rows, so the parent layout has to
    // ask for sizeHint() again.
    updateGeometry();
    update();
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent), m_bar(new WrappingTabBar(this))
{
    // QTabWidget wants its own tab bar before the first page is added, so this belongs in the
    // constructor.
    setTabBar(m_bar);
}

void TPageControl::setUserChangeHandler(std::function<void(int)> handler)
{
    m_bar->setUserChangeHandler(std::move(handler));
}

void TPageControl::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    if (!ctrl || count() < 2 ||
        (key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_PageUp && key != Qt::Key_PageDown)) {
        QTabWidget::keyPressEvent(event);
        return;
    }
    const bool back = key == Qt::Key_Backtab || key == Qt::Key_PageUp ||
                      (key == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    const int step = back ? -1 : 1;
    int page = currentIndex();
    for (int n = 0; n < count(); ++n) {
        // Adding count() keeps the step back from page 0 out of the negative: with 4 pages, (0 - 1
        // + 4) % 4 = 3. After count() steps the search is back at the current page, which
        // requestUserChange() ignores, so the loop ends even when no other page is enabled.
        page = (page + step + count()) % count();
        if (isTabEnabled(page)) {
            m_bar->requestUserChange(page);
            break;
        }
    }
    event->accept();
}

void TPageControl::resizeEvent(QResizeEvent* event)
{
    // The number of tab rows follows the width; let the tab widget lay out anew.
    m_bar->updateGeometry();
    QTabWidget::resizeEvent(event);
}
