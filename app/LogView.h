#pragma once

// The log as the user sees it: every line the modem sent, one row each, with
// the values of password keys masked. What the answer parser reads is the log
// itself (ResponseLog), which keeps every byte as it came.
//
// The view draws straight from the log's own lines: only the rows in sight,
// all of one height, nothing kept or laid out per line, so a million lines cost
// no more to show than thirty; of a long line only the characters that can
// reach the right edge are converted to screen text. The reader's unfinished
// line, when the modem has sent bytes without a line end, stands greyed below
// the last line; it is shown only, never one of the log's lines.

#include <QAbstractScrollArea>
#include <QList>
#include <QRect>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace mero {
class ResponseLog;
}

// A received line for the screen: passwords masked, each byte one character
// (bytes above 127 in code page 1252, as the console sends them), control bytes
// as their visible symbols.
QString DisplayLogLine(std::string_view line);
// The first limit characters of DisplayLogLine(line), converting no more of
// the line than they take; *length, when asked for, receives the length of the
// whole DisplayLogLine(line).
QString DisplayLogLine(std::string_view line, qsizetype limit, qsizetype* length = nullptr);

class LogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // The log shown; set once, before the first line arrives.
    void setLog(const mero::ResponseLog* log);

    // What the log tells its observer. Appending costs a counter; the scroll
    // bars catch up in sync().
    void lineAppended();
    void logCleared();
    // The oldest count lines have left the log; rows in sight stay in sight.
    void oldestRemoved(std::size_t count);

    // The reader's unfinished line, prompt prefix in front; empty for none.
    void setUnfinishedLine(std::string_view text);

    // Brings the scroll bars up to the log, keeping to the bottom when the view
    // was there. Runs by itself shortly after lines arrive; the window calls it
    // while an exchange blocks the event loop.
    void sync();
    // How long lines appended may wait before sync() shows them: a moment
    // normally (0 for that), longer while a long operation shows its progress
    // box, so that a message of many lines does not scroll and paint the view
    // once per line.
    void setSyncDelay(int ms);

    // --- what the view shows ---
    // The log's lines shown (without the unfinished line).
    std::size_t lineCount() const;
    QString lineText(std::size_t row) const;
    // The unfinished line as shown; empty when there is none.
    const QString& unfinishedText() const;
    // Whether the view keeps the newest line in sight as lines arrive.
    bool followsBottom() const { return m_follow; }
    // The first row in sight (once the view has caught up with the log).
    std::size_t firstVisibleRow() const;
    // The selected rows as shown, one per line; "Copy" puts them on the clipboard.
    QString selectedText() const;
    void selectAll();
    void copy() const;
    // The selected rows, first and last, or -1 and -1 for none.
    std::pair<std::ptrdiff_t, std::ptrdiff_t> selectedRows() const;
    // Selects the rows first to last (in any order); -1 takes the selection away.
    void selectRows(std::ptrdiff_t first, std::ptrdiff_t last);
    // Where a row stands in the viewport; empty for a row out of sight.
    QRect rowRect(std::size_t row) const;
    // Entries the window adds to the context menu (right button, Menu key),
    // below the view's own "Copy" and "Select All".
    void setContextEntries(const QList<QAction*>& entries) { m_contextEntries = entries; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The rows as the last sync brought them into sight, counted from the
    // first line the log held since it was last cleared.
    struct Shown
    {
        std::size_t top = 0;   // the first row in sight
        std::size_t lines = 0; // the log's lines then
        bool valid = false;    // false: everything is painted again
    };

    std::size_t rowCount() const;
    // The first row in sight by the log and the scroll bar as they are now.
    std::size_t topRowNow() const;
    // The first row on the screen: as the last sync brought it into sight.
    std::size_t firstPaintedRow() const;
    std::size_t droppedLines() const;
    // Asks for the rows that changed since the last sync to be painted.
    void updateChangedRows();
    // Forgets what was shown: the whole view is painted again.
    void showAllAgain();
    std::size_t rowsInSight() const;
    int rowHeight() const;
    // Takes the row height and character width of the font now set.
    void measureFont();
    QString rowText(std::size_t row) const;
    // The bytes of a row: a log line or the unfinished line.
    std::string_view rowBytes(std::size_t row) const;
    std::ptrdiff_t rowAt(int y) const;
    void updateScrollRanges();
    void scheduleSync();
    bool hasSelection() const { return m_anchor >= 0 && m_cursor >= 0; }
    // Tells assistive technology that rows came, went or all changed.
    void announceRows();
    void announceReset();
    void announceSelection();

    const mero::ResponseLog* m_log = nullptr;
    // The unfinished line as received; what it shows is converted when asked
    // for: a paint converts only the part in sight.
    std::string m_unfinished;
    mutable QString m_unfinishedShown;
    mutable bool m_unfinishedShownValid = true;
    bool m_unfinishedChanged = false; // since the last sync
    // Whether the scroll area lays out its bars on each change of a range
    // itself; else whether each bar had a range when they were last laid out.
    bool m_barsLaidOutByRange = true;
    std::pair<bool, bool> m_barsNeeded{false, false};
    Shown m_shown;
    QTimer m_syncTimer;
    struct FontMeasures
    {
        int rowHeight = 1;
        int averageCharWidth = 1;
    } m_metrics;
    bool m_follow = true;
    bool m_syncing = false;       // the view itself moves the scroll bar
    int m_contentWidth = 0;       // widest row drawn so far, in pixels
    std::ptrdiff_t m_anchor = -1; // selection: the row where it began
    std::ptrdiff_t m_cursor = -1; // and the row where it ends

    QList<QAction*> m_contextEntries;
    std::size_t m_announcedRows = 0; // rows assistive technology has been told of
};
