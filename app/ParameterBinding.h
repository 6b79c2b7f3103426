#pragma once

// The binding of the parameter model's fields to the window's controls, one
// entry per field, and the two directions of copying between them. A text goes
// to a line edit (or to the editable SMS type combo box), a choice to a pick-only
// combo box whose items are exactly the choice's list (none is index -1), a flag
// to a check box. Controls are written only where they differ from the model, so
// that a caret or a selection survives a refresh that changes nothing.

#include "ParameterSet.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

// Texts are 8-bit strings in code page 1252: each byte is one character on
// screen, and each character of a control one byte to the modem.
QString ToQt(std::string_view text);
// Raises CodePageError for a character that code page 1252 cannot hold: it is
// never replaced, so nothing goes out other than what the user sees.
std::string FromQt(const QString& text);

// The first character of text that code page 1252 cannot hold (a surrogate
// pair as one character), or an empty string when every character fits.
QString FirstOutsideCodePage(QStringView text);

class CodePageError : public std::runtime_error
{
public:
    explicit CodePageError(const QString& character);
    // The character that has no place in the code page.
    const QString& character() const { return m_character; }

private:
    QString m_character;
};

class ParameterBinding
{
public:
    using TextRef = mero::Text& (*)(mero::ParameterSet&);
    using DigitsRef = mero::DigitsText& (*)(mero::ParameterSet&);
    using ChoiceRef = mero::Choice& (*)(mero::ParameterSet&);
    using FlagRef = bool& (*)(mero::ParameterSet&);
    // Sets a check box as the program does (SetCheckBox), so its click handler stays quiet.
    using CheckBoxSetter = std::function<void(QCheckBox*, bool)>;

    void bind(QLineEdit* edit, TextRef field);
    void bind(QLineEdit* edit, DigitsRef field);
    // An editable combo box that offers items but takes any text.
    void bind(QComboBox* combo, TextRef field, mero::ItemList offered);
    // A pick-only combo box; its items are set here from the choice's list.
    void bind(QComboBox* combo, ChoiceRef field);
    void bind(QCheckBox* box, FlagRef field);

    // Both directions take every entry, or with within only the entries whose
    // control lies inside that widget (one page).
    void modelToControls(mero::ParameterSet& model, const CheckBoxSetter& setCheckBox,
                         const QWidget* within = nullptr) const;
    void controlsToModel(mero::ParameterSet& model, const QWidget* within = nullptr) const;

    std::size_t size() const { return m_entries.size(); }

private:
    struct TextEntry
    {
        QLineEdit* edit;
        TextRef field;
    };
    struct DigitsEntry
    {
        QLineEdit* edit;
        DigitsRef field;
    };
    struct ComboTextEntry
    {
        QComboBox* combo;
        TextRef field;
    };
    struct ChoiceEntry
    {
        QComboBox* combo;
        ChoiceRef field;
    };
    struct FlagEntry
    {
        QCheckBox* box;
        FlagRef field;
    };
    using Entry = std::variant<TextEntry, DigitsEntry, ComboTextEntry, ChoiceEntry, FlagEntry>;
    static QWidget* controlOf(const Entry& entry);
    static bool takes(const Entry& entry, const QWidget* within);

    std::vector<Entry> m_entries;
};
