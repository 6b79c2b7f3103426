#include "LogView.h"

#include "AnswerParser.h"
#include "CodePage1252.h"
#include "LogViewAccessible.h"
#include "ResponseLog.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>
#include <limits>
#include <utility>

namespace {

constexpr int kMargin = 3; // pixels left of every row
// No character of a font is narrower than this: a row is cut to the characters
// that can reach the right edge before it is drawn, so a 64 KiB line costs no
// more than the width in sight.
constexpr int kNarrowestCharacter = 2;
// Lines appended are shown at most this many milliseconds later: a flood is
// painted some sixty times a second, not once per reader pass.
constexpr int kSyncDelayMs = 15;

// The character each byte is shown as, looked up rather than worked out.
struct ShownBytes
{
    char16_t of[256];
    ShownBytes()
    {
        for (int b = 0; b < 256; ++b)
            of[b] = mero::ShownCharacter(static_cast<unsigned char>(b));
    }
};

// Appends bytes as shown, but no more than limit characters in all.
void AppendShown(QString& shown, std::string_view bytes, qsizetype limit)
{
    // Built on the first call and shared by later ones.
    static const ShownBytes table;
    // The room left may already be used up, which the test below catches. With a limit of 10 and 8
    // characters shown, 5 more bytes give n = 2.
    const auto n = std::min(static_cast<qsizetype>(bytes.size()), limit - shown.size());
    if (n <= 0)
        return;
    const qsizetype at = shown.size();
    shown.resize(at + n);
    QChar* to = shown.data() + at;
    // A plain char may be signed, so without the cast to unsigned char a byte above 127 could
    // index before the table.
    for (qsizetype i = 0; i < n; ++i)
        to[i] = QChar(table.of[static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)])]);
}

// A scroll bar that is painted again only when it would look different: each
// line of a long log moves its range, but only every so many lines its slider.
class LogScrollBar : public QScrollBar
{
public:
    LogScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
    {
        // Opaque, so that it is painted alone, not the window beneath it first.
        setAutoFillBackground(true);
    }

    // While the view sets range and value together, the states between them
    // paint nothing: only where the bar ends up is compared with what shows.
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        if (std::exchange(m_changed, false))
            sliderChange(SliderValueChange);
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (m_held) {
            m_changed = true;
            return;
        }
        const Look now = look();
        if (now == m_painted)
            return;
        m_painted = now;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override
    {
        m_painted = look();
        QScrollBar::paintEvent(event);
    }

private:
    struct Look
    {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool empty = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                option.sliderValue <= option.minimum, option.sliderValue >= option.maximum,
                option.minimum == option.maximum};
    }

    Look m_painted{QRect(-1, -1, 0, 0)}; // nothing painted yet
    bool m_held = false;
    bool m_changed = false;
};

} // namespace

// Alternates between the plain text before a secret and the mask that replaces it, while whole
// counts the length as if there were no limit. For a 20-byte line with a secret from byte 9 up to
// 15, whole becomes 9, plus the mask's length, plus the last 5.
QString DisplayLogLine(std::string_view line, qsizetype limit, qsizetype* length)
{
    // The secret values are found as the answer parser masks them; what lies
    // between them is converted only as far as the limit reaches.
    QString shown;
    // The smaller value is taken because the unlimited form passes the largest qsizetype as its
    // limit.
    shown.reserve(std::min(limit, static_cast<qsizetype>(line.size())));
    qsizetype whole = 0;
    std::size_t copied = 0;
    mero::SecretWalk walk(line);
    for (mero::SecretSpan secret = walk.next(); secret.start != std::string_view::npos;
         secret = walk.next()) {
        // Stopping here is possible only when no length is wanted. Otherwise the walk goes on to
        // count the rest, and AppendShown adds nothing more.
        if (length == nullptr && shown.size() >= limit)
            return shown;
        AppendShown(shown, line.substr(copied, secret.start - copied), limit);
        AppendShown(shown, mero::kSecretMask, limit);
        whole += static_cast<qsizetype>(secret.start - copied + mero::kSecretMask.size());
        copied = secret.end;
    }
    AppendShown(shown, line.substr(copied), limit);
    whole += static_cast<qsizetype>(line.size() - copied);
    if (length != nullptr)
        *length = whole;
    return shown;
}

QString DisplayLogLine(std::string_view line)
{
    return DisplayLogLine(line, std::numeric_limits<qsizetype>::max());
}

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent)
{
    InstallLogViewAccessibility();
    setAccessibleName(QStringLiteral("Log"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new LogScrollBar(Qt::Horizontal, this));
    // The scroll area lays its bars out again whenever a range changes, which
    // paints both bars and what lies beneath them, once per line arriving;
    // the view asks for that only when a bar is to come or go.
    m_barsLaidOutByRange = true;
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        m_barsLaidOutByRange =
            !disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars())) &&
            m_barsLaidOutByRange;
    }
    verticalScrollBar()->setSingleStep(1);
    measureFont();
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(kSyncDelayMs);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] { sync(); });
}

// The log is borrowed, not owned, so it must stay alive while it is set here. Null is accepted and
// shows no lines.
void LogView::setLog(const mero::ResponseLog* log)
{
    m_log = log;
    logCleared();
}

std::size_t LogView::lineCount() const
{
    return m_log ? m_log->size() : 0;
}

std::size_t LogView::rowCount() const
{
    // The unfinished line takes the row number lineCount(), one past the last log line.
    return lineCount() + (m_unfinished.empty() ? 0 : 1);
}

int LogView::rowHeight() const
{
    return m_metrics.rowHeight;
}

void LogView::measureFont()
{
    // Asked for on every line that arrives: taken once per font.
    const QFontMetrics metrics = fontMetrics();
    m_metrics = {std::max(1, metrics.lineSpacing()), std::max(1, metrics.averageCharWidth())};
}

std::size_t LogView::rowsInSight() const
{
    // Counts whole rows: 100 pixels at 16 per row give 6, though a paint also draws the part of a
    // seventh that fits.
    return static_cast<std::size_t>(std::max(1, viewport()->height() / rowHeight()));
}

std::size_t LogView::topRowNow() const
{
    const std::size_t rows = rowCount();
    const std::size_t sight = rowsInSight();
    if (m_follow)
        return rows > sight ? rows - sight : 0;
    return std::min(static_cast<std::size_t>(std::max(0, verticalScrollBar()->value())), rows);
}

std::size_t LogView::droppedLines() const
{
    return m_log ? m_log->droppedLines() : 0;
}

std::size_t LogView::firstVisibleRow() const
{
    return topRowNow();
}

std::size_t LogView::firstPaintedRow() const
{
    // What the screen shows is what the last sync brought into sight.
    if (!m_shown.valid)
        return topRowNow();
    const std::size_t dropped = droppedLines();
    return std::min(m_shown.top > dropped ? m_shown.top - dropped : 0, rowCount());
}

void LogView::showAllAgain()
{
    m_shown.valid = false;
    viewport()->update();
}

QString LogView::lineText(std::size_t row) const
{
    return row < lineCount() ? DisplayLogLine(m_log->lines()[row]) : QString();
}

QString LogView::rowText(std::size_t row) const
{
    return row < lineCount() ? lineText(row) : unfinishedText();
}

// The result borrows its bytes, so it must not be kept past a change of the log or of
// m_unfinished.
std::string_view LogView::rowBytes(std::size_t row) const
{
    return row < lineCount() ? std::string_view(m_log->lines()[row]) : std::string_view(m_unfinished);
}

const QString& LogView::unfinishedText() const
{
    // Converts on the first request after a change and keeps the result. Whatever changes
    // m_unfinished must therefore clear the flag.
    if (!m_unfinishedShownValid) {
        m_unfinishedShown = m_unfinished.empty() ? QString() : DisplayLogLine(m_unfinished);
        m_unfinishedShownValid = true;
    }
    return m_unfinishedShown;
}

void LogView::scheduleSync()
{
    // A running timer is left alone. Restarting it for each line would put the repaint off for as
    // long as lines kept coming.
    if (!m_syncTimer.isActive())
        m_syncTimer.start();
}

void LogView::setSyncDelay(int ms)
{
    // A sync already due comes after the new delay, counted from now.
    const int delay = ms > 0 ? ms : kSyncDelayMs;
    if (delay != m_syncTimer.interval())
        m_syncTimer.setInterval(delay);
}

void LogView::lineAppended()
{
    scheduleSync();
}

void LogView::logCleared()
{
    m_shown.valid = false;
    m_anchor = m_cursor = -1;
    m_contentWidth = 0;
    m_follow = true;
    announceReset();
    sync();
}

void LogView::oldestRemoved(std::size_t count)
{
    const auto removed = static_cast<std::ptrdiff_t>(count);
    if (hasSelection()) {
        m_anchor -= removed;
        m_cursor -= removed;
        if (std::max(m_anchor, m_cursor) < 0) {
            m_anchor = m_cursor = -1;
        } else {
            m_anchor = std::max<std::ptrdiff_t>(m_anchor, 0);
            m_cursor = std::max<std::ptrdiff_t>(m_cursor, 0);
        }
    }
    if (!m_follow) {
        // The rows in sight moved up by count: follow them.
        m_shown.valid = false;
        m_syncing = true;
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(std::max(0, bar->value() - static_cast<int>(std::min<std::size_t>(count, INT_MAX))));
        m_syncing = false;
    }
    const std::size_t gone = std::min(count, m_announcedRows);
    m_announcedRows -= gone;
    if (gone > 0 && QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::RowsRemoved);
        event.setFirstRow(0);
        event.setLastRow(static_cast<int>(std::min<std::size_t>(gone - 1, INT_MAX)));
        QAccessible::updateAccessibility(&event);
    }
    scheduleSync();
}

void LogView::setUnfinishedLine(std::string_view text)
{
    // The line mostly grows: only what it gained is taken, and nothing is
    // converted until a paint shows it.
    const std::size_t had = m_unfinished.size();
    if (text.size() >= had && text.compare(0, had, m_unfinished) == 0) {
        if (text.size() == had)
            return;
        m_unfinished.append(text.substr(had));
    } else {
        m_unfinished.assign(text);
    }
    m_unfinishedShownValid = false;
    m_unfinishedChanged = true;
    scheduleSync();
}

void LogView::updateScrollRanges()
{
    const std::size_t rows = rowCount();
    const std::size_t sight = rowsInSight();
    const std::size_t top = rows > sight ? rows - sight : 0;
    QScrollBar* bar = verticalScrollBar();
    QScrollBar* across = horizontalScrollBar();
    // A bar that a new line changes only in passing (its range grows, then its
    // value follows) is not painted again.
    auto* const heldBar = dynamic_cast<LogScrollBar*>(bar);
    auto* const heldAcross = dynamic_cast<LogScrollBar*>(across);
    for (LogScrollBar* held : {heldBar, heldAcross})
        if (held != nullptr)
            held->hold();
    m_syncing = true;
    bar->setPageStep(static_cast<int>(sight));
    bar->setRange(0, static_cast<int>(std::min<std::size_t>(top, INT_MAX)));
    if (m_follow)
        bar->setValue(bar->maximum());
    across->setPageStep(viewport()->width());
    across->setSingleStep(m_metrics.averageCharWidth * 4);
    across->setRange(0, std::max(0, m_contentWidth + 2 * kMargin - viewport()->width()));
    m_syncing = false;
    for (LogScrollBar* held : {heldBar, heldAcross})
        if (held != nullptr)
            held->release();
    const std::pair<bool, bool> needed{bar->maximum() > bar->minimum(),
                                       across->maximum() > across->minimum()};
    if (!m_barsLaidOutByRange && needed != m_barsNeeded) {
        m_barsNeeded = needed;
        QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
    }
}

void LogView::sync()
{
    m_syncTimer.stop();
    updateScrollRanges();
    updateChangedRows();
    announceRows();
}

void LogView::updateChangedRows()
{
    // Rows are counted from the first line the log ever held, so that lines
    // given away at the top change nothing in sight. A line once logged never
    // changes: only the rows from the first one that was not a line at the
    // last sync (the unfinished line, or nothing) are painted again, and rows
    // that moved up are moved, not painted.
    const std::size_t dropped = droppedLines();
    const std::size_t top = dropped + topRowNow();
    const std::size_t lines = dropped + lineCount();
    const std::size_t sight = rowsInSight();
    const Shown was = m_shown;
    const bool unfinishedChanged = std::exchange(m_unfinishedChanged, false);
    m_shown = {top, lines, true};
    if (!was.valid || top < was.top || top - was.top > sight) {
        viewport()->update();
        return;
    }
    if (top == was.top && lines == was.lines && !unfinishedChanged)
        return;
    const int height = rowHeight();
    if (top > was.top)
        viewport()->scroll(0, -static_cast<int>(top - was.top) * height);
    const std::size_t from = std::max(top, std::min(was.lines, lines));
    const int y = static_cast<int>(std::min(from - top, sight + 1)) * height;
    if (y < viewport()->height())
        viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
}

// Assistive technology hears of new rows as the screen shows them: once per
// sync, not once per line of a flood.
void LogView::announceRows()
{
    const std::size_t rows = lineCount();
    if (rows <= m_announcedRows) {
        m_announcedRows = rows;
        return;
    }
    const std::size_t first = m_announcedRows;
    // Updated even when nobody is listening, so that assistive technology started later is not
    // told of old rows as new.
    m_announcedRows = rows;
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::RowsInserted);
    event.setFirstRow(static_cast<int>(std::min<std::size_t>(first, INT_MAX)));
    // The last row is inclusive. The subtraction cannot wrap, because rows is greater than the
    // announced count here.
    event.setLastRow(static_cast<int>(std::min<std::size_t>(rows - 1, INT_MAX)));
    QAccessible::updateAccessibility(&event);
}

void LogView::announceReset()
{
    m_announcedRows = lineCount();
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
}

void LogView::announceSelection()
{
    viewport()->update(); // what is in sight stays in sight
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&event);
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_shown.valid = false;
    updateScrollRanges();
    updateChangedRows();
}

void LogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureFont();
        m_shown.valid = false;
        sync();
    }
}

void LogView::scrollContentsBy(int dx, int dy)
{
    // A sync moves the rows itself; the range it sets moves the bar's value
    // as well, which is no move of the user's.
    if (m_syncing && dx == 0)
        return;
    if (!m_syncing && dy != 0) {
        // The user moved the view: it follows the bottom again once back there.
        const QScrollBar* bar = verticalScrollBar();
        m_follow = bar->value() >= bar->maximum();
    }
    showAllAgain();
    if (!m_syncing)
        updateChangedRows();
}

void LogView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int height = rowHeight();
    const int left = kMargin - horizontalScrollBar()->value();
    const int right = viewport()->width();
    const auto reach = static_cast<qsizetype>((right - left) / kNarrowestCharacter + 1);
    const std::size_t rows = rowCount();
    // Only the rows the paint reaches.
    const QRect area = event->rect();
    const std::size_t skipped = static_cast<std::size_t>(std::max(0, area.top()) / height);
    const std::size_t first = firstPaintedRow() + skipped;
    const int bottom = std::min(area.bottom() + 1, viewport()->height());
    const std::ptrdiff_t low = std::min(m_anchor, m_cursor);
    const std::ptrdiff_t high = std::max(m_anchor, m_cursor);
    const QPalette& colours = palette();
    int widest = m_contentWidth;

    for (std::size_t row = first, y = skipped * static_cast<std::size_t>(height);
         row < rows && static_cast<int>(y) < bottom; ++row, y += static_cast<std::size_t>(height)) {
        qsizetype full = 0;
        const QString text = DisplayLogLine(rowBytes(row), reach, &full);
        const QRect band(0, static_cast<int>(y), right, height);
        const bool selected = hasSelection() && static_cast<std::ptrdiff_t>(row) >= low &&
                              static_cast<std::ptrdiff_t>(row) <= high;
        if (selected) {
            painter.fillRect(band, colours.brush(QPalette::Highlight));
            painter.setPen(colours.color(QPalette::HighlightedText));
        } else if (row >= lineCount()) {
            painter.setPen(colours.color(QPalette::Disabled, QPalette::Text)); // the unfinished line
        } else {
            painter.setPen(colours.color(QPalette::Text));
        }
        // The text is laid out once: the paint says how wide it came out.
        QRect drawn;
        painter.drawText(QRect(left, static_cast<int>(y), std::max(0, right - left), height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text, &drawn);
        const int width =
            full > text.size()
                ? static_cast<int>(std::min<qsizetype>(full * m_metrics.averageCharWidth, INT_MAX / 2))
                : drawn.width();
        widest = std::max(widest, width);
    }
    if (widest != m_contentWidth) {
        // Rows wider than any seen before widen the horizontal range.
        m_contentWidth = widest;
        QMetaObject::invokeMethod(
            this, [this] { updateScrollRanges(); }, Qt::QueuedConnection);
    }
}

std::ptrdiff_t LogView::rowAt(int y) const
{
    const std::size_t rows = rowCount();
    if (rows == 0)
        return -1;
    const std::ptrdiff_t row =
        static_cast<std::ptrdiff_t>(firstPaintedRow()) + (y < 0 ? -1 : y / rowHeight());
    return std::clamp<std::ptrdiff_t>(row, 0, static_cast<std::ptrdiff_t>(rows) - 1);
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::ptrdiff_t row = rowAt(static_cast<int>(event->position().y()));
    // Shift keeps the anchor and moves just the cursor, which extends the selection. In an empty
    // view rowAt() gives -1, which leaves nothing selected.
    if (!(event->modifiers() & Qt::ShiftModifier) || !hasSelection())
        m_anchor = row;
    m_cursor = row;
    announceSelection();
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !hasSelection())
        return;
    const int y = static_cast<int>(event->position().y());
    // A drag beyond an edge scrolls one row per mouse event. This comes before rowAt(), so that
    // the cursor lands on a row of the scrolled view.
    if (y < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (y >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const std::ptrdiff_t row = rowAt(y);
    if (row != m_cursor) {
        m_cursor = row;
        announceSelection();
    }
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // The keys act through the scroll bar, so scrollContentsBy() sees them as user moves: going up
    // stops following, and reaching the bottom resumes it.
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogView::selectAll()
{
    const std::size_t rows = rowCount();
    if (rows == 0)
        return;
    m_anchor = 0;
    // Counts the unfinished line too when there is one.
    m_cursor = static_cast<std::ptrdiff_t>(rows) - 1;
    announceSelection();
}

// Returns the ends in ascending order, cut to the rows that exist now. If rows 2 to 10 were
// selected and row 10 was an unfinished line since gone, the result is 2 and 9; with no rows left
// it is -1 and -1.
std::pair<std::ptrdiff_t, std::ptrdiff_t> LogView::selectedRows() const
{
    if (!hasSelection())
        return {-1, -1};
    const auto last = static_cast<std::ptrdiff_t>(rowCount()) - 1;
    return {std::min(std::min(m_anchor, m_cursor), last), std::min(std::max(m_anchor, m_cursor), last)};
}

void LogView::selectRows(std::ptrdiff_t first, std::ptrdiff_t last)
{
    const auto rows = static_cast<std::ptrdiff_t>(rowCount());
    if (first < 0 || last < 0 || rows == 0) {
        m_anchor = m_cursor = -1;
    } else {
        // The order given is kept, so a later Shift+click extends from first.
        m_anchor = std::min(first, rows - 1);
        m_cursor = std::min(last, rows - 1);
    }
    announceSelection();
}

QRect LogView::rowRect(std::size_t row) const
{
    const std::size_t first = firstPaintedRow();
    if (row < first || row >= rowCount())
        return {};
    const std::size_t offset = row - first;
    if (offset >= rowsInSight())
        return {};
    const int height = rowHeight();
    return {0, static_cast<int>(offset) * height, viewport()->width(), height};
}

// Joins the rows with line feeds and puts none after the last. The text comes from rowText(), so
// it is masked as on the screen, and a selected unfinished line is included.
QString LogView::selectedText() const
{
    if (!hasSelection())
        return {};
    const auto rows = static_cast<std::ptrdiff_t>(rowCount());
    const std::ptrdiff_t low = std::min(m_anchor, m_cursor);
    const std::ptrdiff_t high = std::min(std::max(m_anchor, m_cursor), rows - 1);
    QString text;
    for (std::ptrdiff_t row = low; row <= high; ++row) {
        if (row > low)
            text.append(QLatin1Char('\n'));
        text.append(rowText(static_cast<std::size_t>(row)));
    }
    return text;
}

void LogView::copy() const
{
    // Without a selection the clipboard keeps what it had.
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("LogMenu"));
    QAction* copyEntry = menu.addAction(QStringLiteral("Copy"), this, [this] { copy(); });
    copyEntry->setShortcut(QKeySequence::Copy);
    copyEntry->setEnabled(hasSelection());
    QAction* allEntry = menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    allEntry->setShortcut(QKeySequence::SelectAll);
    allEntry->setEnabled(rowCount() > 0);
    if (!m_contextEntries.isEmpty()) {
        menu.addSeparator();
        // The menu lists these actions without owning them, so they outlive it and can be shown
        // again next time.
        menu.addActions(m_contextEntries);
    }
    // From the keyboard the menu opens beside the selection, else at the top
    // of the view, rather than wherever the mouse happens to be.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const auto [first, last] = selectedRows();
        // The rectangle is also empty when the selection's first row is scrolled out of sight, and
        // the menu then opens at the top of the view.
        const QRect row = first >= 0 ? rowRect(static_cast<std::size_t>(first)) : QRect();
        at = viewport()->mapToGlobal(row.isEmpty() ? QPoint(kMargin, 0) : row.bottomLeft());
    }
    menu.exec(at);
}
