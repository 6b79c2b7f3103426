#include "LogView.h"

#include "AnswerParser.h"
#include "CodePage1252.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

QString DisplayLogLine(std::string_view line)
{
    const std::string masked = mero::MaskSecrets(line);
    QString shown;
    shown.reserve(static_cast<qsizetype>(masked.size()));
    for (const char c : masked) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20)
            shown.append(
                QChar(static_cast<char16_t>(0x2400 + b))); // the control pictures: NUL, ..., ESC as U+241B
        else if (b == 0x7f)
            shown.append(QChar(static_cast<char16_t>(0x2421)));
        else
            shown.append(QChar(mero::Cp1252ToUnicode(b)));
    }
    return shown;
}

void LogView::attach(QPlainTextEdit* edit)
{
    m_edit = edit;
    m_edit->document()->setUndoRedoEnabled(false);
    m_lines = 0;
}

void LogView::appendLine(std::string_view line)
{
    QScrollBar* bar = m_edit->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    // The document always holds one block; the first line goes into it, so that
    // an empty first line is a line of its own.
    // One insertion per line (separator and text together), so the view lays
    // out the new block once.
    QString text = DisplayLogLine(line);
    if (m_lines > 0)
        text.prepend(QChar::ParagraphSeparator);
    cursor.insertText(text);
    ++m_lines;
    if (atBottom)
        bar->setValue(bar->maximum());
}

void LogView::clear()
{
    m_edit->clear();
    m_lines = 0;
}

void LogView::removeOldest(std::size_t count)
{
    if (count >= m_lines) {
        clear();
        return;
    }
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(count));
    cursor.removeSelectedText();
    m_lines -= count;
}
