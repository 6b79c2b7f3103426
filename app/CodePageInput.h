#pragma once

// What the user types into a control whose text goes to the modem must fit
// code page 1252, and hold no control character that would end or break the
// dialogue with the modem (Ctrl-Z, ESC, NUL, ...; TAB is taken). A refused
// character is refused where it is typed or pasted, and a tool tip beside the
// control names it, so that nothing is changed behind the user's back. Only
// the command box, whose line goes out as typed, takes control characters.

#include <QString>
#include <QValidator>

class QLineEdit;
class QWidget;

// "The character "✓" (U+2713) cannot be sent to the modem: ...", for a
// character outside the code page or a control character alike.
QString CodePageRefusal(const QString& character);

// The first character of text that cannot go to the modem (a surrogate pair as
// one character): outside the code page, or a control character unless
// controlsTaken. An empty string when every character can.
QString FirstRefusedCharacter(QStringView text, bool controlsTaken = false);

// Names the refused character in a tool tip below where, or below tipBelow
// (at where's left edge), so that the tip leaves what lies under where in
// view: the buttons of a small box.
void ShowCodePageRefusal(QWidget* where, const QString& character, QWidget* tipBelow = nullptr);

// Gives edit a validator that takes only code page 1252 text without control
// characters and shows the refusal of anything else, below edit or below
// tipBelow.
void AcceptCodePageOnly(QLineEdit* edit, QWidget* tipBelow = nullptr);

// The same for a command line typed by hand, which goes out as typed: control
// characters are taken, only what the code page cannot hold is refused.
void AcceptCommandLine(QLineEdit* edit, QWidget* tipBelow = nullptr);

class CodePageValidator : public QValidator
{
    Q_OBJECT

public:
    explicit CodePageValidator(QObject* parent = nullptr, bool controlsTaken = false)
        : QValidator(parent), m_controlsTaken(controlsTaken)
    {
    }
    State validate(QString& input, int& pos) const override;
    // The character of the last input refused.
    const QString& refused() const { return m_refused; }

private:
    bool m_controlsTaken = false;
    mutable QString m_refused;
};
