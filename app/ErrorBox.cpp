#include "ErrorBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>

namespace {

// What the box needs beside its text: the icon, margins and spacing.
constexpr int kBoxReserve = 100;
// Room kept above and below the box for the window frame's title bar and border.
constexpr int kFrameReserve = 48;

// The widest the box may grow, as the toolkit's own box has it: the screen's
// width on a small screen, else 480 pixels less, and never more than 1000.
int BoxLimit(int screenWidth)
{
    return screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
}

// The toolkit's box breaks every line wider than half the screen whenever it
// lays itself out; this one lets the lines, folded to the screen beforehand,
// keep their width, and stays on the screen as it widens.
class UnbrokenBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        keepLinesWhole();
    }
    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest && isVisible())
            keepLinesWhole();
        return handled;
    }

private:
    void keepLinesWhole()
    {
        for (QLabel* label : textLabels())
            label->setWordWrap(false);
        layout()->invalidate();
        layout()->activate();
        QSize needed = layout()->totalMinimumSize();
        const QScreen* screen = this->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect();
        if (screen && needed.height() > room.height() - kFrameReserve)
            scrollTallestText(needed.height() - (room.height() - kFrameReserve));
        needed = layout()->totalMinimumSize();
        const int before = this->width();
        const int width = std::max(before, needed.width());
        const int height =
            layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : needed.height();
        setFixedSize(width, std::max(height, needed.height()));
        // The relayout that unwrapping asked for would break the lines again.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
        if (!screen)
            return;
        // Widened about its centre, within the screen.
        QRect frame = frameGeometry();
        frame.translate(-(width - before) / 2, 0);
        if (frame.right() > room.right())
            frame.moveRight(room.right());
        if (frame.left() < room.left())
            frame.moveLeft(room.left());
        // A box that would leave the screen at the top or the bottom stands in its middle.
        if (frame.bottom() > room.bottom() || frame.top() < room.top())
            frame.moveTop(room.top() + std::max(0, (room.height() - frame.height()) / 2));
        if (frame.topLeft() != frameGeometry().topLeft())
            move(frame.topLeft());
    }

    QList<QLabel*> textLabels() const
    {
        QList<QLabel*> labels;
        for (auto* label : findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("qt_msgbox_label") ||
                label->objectName() == QLatin1String("qt_msgbox_informativelabel"))
                labels << label;
        }
        return labels;
    }

    // A text taller than the screen allows scrolls in its place, excess pixels
    // shorter than it is; its lines keep their width.
    void scrollTallestText(int excess)
    {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        QLabel* tallest = nullptr;
        for (QLabel* label : textLabels()) {
            if (qobject_cast<QScrollArea*>(label->parentWidget()->parentWidget()))
                return; // scrolls already
            if (!tallest || label->sizeHint().height() > tallest->sizeHint().height())
                tallest = label;
        }
        const int index = grid && tallest ? grid->indexOf(tallest) : -1;
        if (index < 0)
            return;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        const QSize text = tallest->sizeHint();
        auto* scroller = new QScrollArea(this);
        scroller->setObjectName(QStringLiteral("ErrorBoxScroller"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroller->setBackgroundRole(QPalette::Window);
        tallest->resize(text);
        scroller->setWidget(tallest); // leaves the grid as it moves
        scroller->setFixedSize(text.width() + scroller->verticalScrollBar()->sizeHint().width(),
                               std::max(tallest->fontMetrics().lineSpacing() * 4, text.height() - excess));
        grid->addWidget(scroller, row, column, rows, columns);
        layout()->invalidate();
        layout()->activate();
    }
};

// Splits a line after each blank and each "/", the places where it may be folded.
QStringList Pieces(const QString& line)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : line) {
        piece += c;
        if (c == QLatin1Char(' ') || c == QLatin1Char('/')) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

QStringList FoldLine(const QString& line, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(line) <= width)
        return {line};
    QStringList lines;
    QString current;
    auto flush = [&] {
        if (!current.isEmpty())
            lines << (current.endsWith(QLatin1Char(' ')) ? current.chopped(1) : current);
        current.clear();
    };
    for (const QString& piece : Pieces(line)) {
        if (metrics.horizontalAdvance(current + piece) <= width) {
            current += piece;
            continue;
        }
        flush();
        // A piece wider than the line itself is cut where the width ends.
        for (const QChar c : piece) {
            if (!current.isEmpty() && metrics.horizontalAdvance(current + c) > width)
                flush();
            current += c;
        }
    }
    flush();
    return lines;
}

// A line of detail that begins with a path the box shows already, as the
// system's reasons do ("/dev/ttyUSB0: No such file or directory"), keeps only
// what follows the path: a long path is then read once, not twice.
QString WithoutRepeatedPaths(const QString& text, const QString& detail)
{
    QStringList lines = detail.split(QLatin1Char('\n'));
    QString shown = text;
    for (QString& line : lines) {
        for (qsizetype colon = line.indexOf(QLatin1String(": ")); colon > 0;
             colon = line.indexOf(QLatin1String(": "), colon + 1)) {
            const QString path = line.left(colon);
            if (path.contains(QLatin1Char('/')) && shown.contains(path)) {
                line = line.mid(colon + 2);
                break;
            }
        }
        shown += QLatin1Char('\n') + line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString FoldLines(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        out << FoldLine(line, metrics, width);
    return out.join(QLatin1Char('\n'));
}

bool ShowErrorBox(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                  const QString& offer)
{
    UnbrokenBox box(QMessageBox::Critical, title, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 800;
    const int width = std::max(200, BoxLimit(screenWidth) - kBoxReserve);
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QFontMetrics metrics = label ? label->fontMetrics() : box.fontMetrics();
    box.setText(FoldLines(text, metrics, width));
    if (!detail.isEmpty())
        box.setInformativeText(FoldLines(WithoutRepeatedPaths(text, detail), metrics, width));
    QPushButton* offered = offer.isEmpty() ? nullptr : box.addButton(offer, QMessageBox::AcceptRole);
    box.exec();
    return offered != nullptr && box.clickedButton() == offered;
}
