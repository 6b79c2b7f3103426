#pragma once

// An integer spin edit whose text is what the user typed: digits and the two
// signs only, any other typed character refused with a beep. Its value is the
// text read as a 32-bit signed decimal number, 0 for a text that is none (empty,
// a lone sign, out of range). The up and down buttons and the cursor keys step
// the value by 1 and set the text to it; there are no limits of its own.

#include <QAbstractSpinBox>
#include <QString>

class TIntegerSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit TIntegerSpinEdit(QWidget* parent = nullptr);

    // The value of a text by the field's rule.
    static int ValueOf(const QString& text);

    int value() const { return ValueOf(text()); }
    // The text becomes the value in decimal.
    void setValue(int value);
    void setText(const QString& text);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

Q_SIGNALS:
    // After every change of the text, by the user or the program.
    void changed();
    // The focus went from the field to another control of its window.
    void exited();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
