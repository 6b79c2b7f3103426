#include "ErrorBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include <algorithm>

namespace {

// What the box needs beside its text: the icon, margins and spacing.
constexpr int kBoxReserve = 100;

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
        for (auto* label : findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("qt_msgbox_label") ||
                label->objectName() == QLatin1String("qt_msgbox_informativelabel"))
                label->setWordWrap(false);
        }
        layout()->invalidate();
        layout()->activate();
        const QSize needed = layout()->totalMinimumSize();
        const int before = this->width();
        const int width = std::max(before, needed.width());
        const int height =
            layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : needed.height();
        setFixedSize(width, std::max(height, needed.height()));
        // The relayout that unwrapping asked for would break the lines again.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
        if (width == before)
            return;
        // Widened about its centre, within the screen.
        QRect frame = frameGeometry();
        frame.translate(-(width - before) / 2, 0);
        if (const QScreen* screen = this->screen()) {
            const QRect room = screen->availableGeometry();
            if (frame.right() > room.right())
                frame.moveRight(room.right());
            if (frame.left() < room.left())
                frame.moveLeft(room.left());
        }
        move(frame.topLeft());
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
        box.setInformativeText(FoldLines(detail, metrics, width));
    QPushButton* offered = offer.isEmpty() ? nullptr : box.addButton(offer, QMessageBox::AcceptRole);
    box.exec();
    return offered != nullptr && box.clickedButton() == offered;
}
