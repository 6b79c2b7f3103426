/*
 * Filters the ways text enters the memo: keys, input methods, and pasted or dropped data. Each
 * handler first asks takes() whether the characters are allowed, then cuts what exceeds room(),
 * and hands the base class whatever needs no change. Both checks come before the insertion, so
 * nothing has to be taken out again afterwards.
 */
#include "MessageMemo.h"

#include "CodePageInput.h"
#include "ParameterBinding.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <limits>

TMessageMemo::TMessageMemo(QWidget* parent) : QPlainTextEdit(parent) {}

int TMessageMemo::length() const
{
    // Qt counts a paragraph break as one character: "ab", Enter, "cd" gives 6 - 1 = 5, and an
    // empty memo gives 1 - 1 = 0.
    return document()->characterCount() - 1; // without the closing paragraph mark
}

QStringList TMessageMemo::lines() const
{
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.text().split(QChar::LineSeparator); // Shift+Enter breaks a line too
    // Just one empty line is dropped: "a" and two Enters split into "a", "" and "", which leaves
    // "a" and "".
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

bool TMessageMemo::takes(const QString& text)
{
    QString characters = text;
    // Line ends end the message's lines; every other control character is refused.
    characters.remove(QChar::LineSeparator).remove(QChar::ParagraphSeparator);
    characters.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    const QString outside = FirstRefusedCharacter(characters);
    if (outside.isEmpty())
        return true;
    ShowCodePageRefusal(this, outside);
    return false;
}

int TMessageMemo::room() const
{
    if (m_maxLength <= 0)
        return std::numeric_limits<int>::max();
    // Selected characters are about to be replaced, so they count as free: limit 10, length 10 and
    // 3 selected give 3. Text already over the limit gives 0, not a negative number.
    const QTextCursor cursor = textCursor();
    const int selected = cursor.selectionEnd() - cursor.selectionStart();
    return std::max(0, m_maxLength - (length() - selected));
}

void TMessageMemo::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const bool inserts = !text.isEmpty() && (text.at(0).isPrint() || text == QLatin1String("\r") ||
                                             text == QLatin1String("\n") || text == QLatin1String("\t"));
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (inserts && !shortcut && !takes(text)) {
        event->accept();
        return;
    }
    if (inserts && !shortcut && m_maxLength > 0) {
        const int space = room();
        // Returning here keeps a selection in place; inserting an empty string would delete it.
        if (space <= 0) {
            event->accept();
            return;
        }
        if (text.size() > space) {
            textCursor().insertText(text.left(space));
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMessageMemo::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty() && !takes(event->commitString())) {
        // The composition text still reaches the base class, without the commit, so the display
        // stays in step with the input method.
        QInputMethodEvent refused(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&refused);
        return;
    }
    if (m_maxLength > 0 && !event->commitString().isEmpty()) {
        const int space = room();
        if (event->commitString().size() > space) {
            QInputMethodEvent shortened(event->preeditString(), event->attributes());
            shortened.setCommitString(event->commitString().left(space), event->replacementStart(),
                                      event->replacementLength());
            QPlainTextEdit::inputMethodEvent(&shortened);
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void TMessageMemo::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText() && !takes(source->text()))
        return;
    if (m_maxLength <= 0 || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    // A CR LF pair must shrink to one character before the cut, or it would use up two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const int space = room();
    if (space <= 0)
        return;
    textCursor().insertText(text.left(space));
    ensureCursorVisible();
}
