/*
 * Keeps the typed text as the field's content and reads the number out of it on demand through
 * ValueOf. Typing is filtered in keyPressEvent and validate, stepping goes from stepBy through
 * setValue to setText, and both ways end in the line edit, whose textChanged signal is passed on
 * as changed().
 */
#include "IntegerSpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

bool Typeable(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-');
}

} // namespace

TIntegerSpinEdit::TIntegerSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setText(QStringLiteral("0"));
    // Connected after the first text is set, so construction emits no changed().
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { Q_EMIT changed(); });
}

int TIntegerSpinEdit::ValueOf(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return 0;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        // One past INT_MAX is let through for "-2147483648"; stopping here also keeps the 64-bit
        // product from overflowing on long digit strings.
        if (magnitude > std::int64_t(INT_MAX) + 1)
            return 0;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Without a minus sign, 2147483648 gets this far and becomes 0.
    return value > INT_MAX ? 0 : static_cast<int>(value);
}

void TIntegerSpinEdit::setValue(int value)
{
    setText(QString::number(value));
}

void TIntegerSpinEdit::setText(const QString& text)
{
    // Setting an equal text would still move the cursor to the end.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void TIntegerSpinEdit::stepBy(int steps)
{
    // Summed in 64 bits, so a step up from 2147483647 is clamped to it instead of overflowing.
    const std::int64_t next = std::int64_t(value()) + steps;
    setValue(static_cast<int>(std::clamp<std::int64_t>(next, INT_MIN, INT_MAX)));
    selectAll();
}

QValidator::State TIntegerSpinEdit::validate(QString& input, int&) const
{
    // Looks at the characters, not the form: "1-2" is accepted here, while ValueOf reads it as 0.
    return std::all_of(input.cbegin(), input.cend(), Typeable) ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled TIntegerSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

void TIntegerSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString typed = event->text();
    // Shortcuts and keys without printable text, such as Backspace, go on to the base class.
    if (!command && !typed.isEmpty() && typed.front().isPrint() &&
        !std::all_of(typed.cbegin(), typed.cend(), Typeable)) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TIntegerSpinEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    // Another window or program taking the focus is no leaving of the field.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        Q_EMIT exited();
}
