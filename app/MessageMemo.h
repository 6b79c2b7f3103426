#pragma once

// The message body: a plain multi-line edit that can hold back what is typed or
// pasted beyond a length limit. Text that is already there is never cut when a
// limit is set; it only stops growing. A line break counts as one character.
// What goes to the modem must fit code page 1252 and hold no control character
// but TAB and the line ends: typing or pasting anything else is refused, and a
// tool tip names the character.

#include <QPlainTextEdit>
#include <QStringList>

class TMessageMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMessageMemo(QWidget* parent = nullptr);

    // 0 means no limit.
    void setMaxLength(int maxLength) { m_maxLength = maxLength; }
    int maxLength() const { return m_maxLength; }
    int length() const;
    // The hard lines, first to last, as the message goes out: a line break
    // ends a line, and the empty line after a last line break is no line of
    // its own, so an empty memo has no lines.
    QStringList lines() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // How many characters may still come in place of the current selection.
    int room() const;
    // Whether text may come in; a refusal is shown beside the memo.
    bool takes(const QString& text);

    int m_maxLength = 0;
};
