#pragma once

// What the user types into a control whose text goes to the modem must fit
// code page 1252. A character outside it is refused where it is typed or
// pasted, and a tool tip beside the control names it, so that nothing is
// changed behind the user's back.

#include <QString>
#include <QValidator>

class QLineEdit;
class QWidget;

// "The character "✓" (U+2713) cannot be sent to the modem: ...".
QString CodePageRefusal(const QString& character);

// Names the refused character in a tool tip below where, or below tipBelow
// (at where's left edge), so that the tip leaves what lies under where in
// view: the buttons of a small box.
void ShowCodePageRefusal(QWidget* where, const QString& character, QWidget* tipBelow = nullptr);

// Gives edit a validator that takes only code page 1252 text and shows the
// refusal of anything else, below edit or below tipBelow.
void AcceptCodePageOnly(QLineEdit* edit, QWidget* tipBelow = nullptr);

class CodePageValidator : public QValidator
{
    Q_OBJECT

public:
    explicit CodePageValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& pos) const override;
    // The character of the last input refused.
    const QString& refused() const { return m_refused; }

private:
    mutable QString m_refused;
};
