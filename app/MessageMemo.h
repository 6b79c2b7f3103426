#pragma once

// The message body: a plain multi-line edit that can hold back what is typed or
// pasted beyond a length limit. Text that is already there is never cut when a
// limit is set; it only stops growing. A line break counts as one character.

#include <QPlainTextEdit>

class TMessageMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMessageMemo(QWidget* parent = nullptr);

    // 0 means no limit.
    void setMaxLength(int maxLength) { m_maxLength = maxLength; }
    int maxLength() const { return m_maxLength; }
    int length() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // How many characters may still come in place of the current selection.
    int room() const;

    int m_maxLength = 0;
};
