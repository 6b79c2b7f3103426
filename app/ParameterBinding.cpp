/*
 * Copies values between the parameter model and the window's controls through a list of entries,
 * each pairing a control with a function that finds its field in a given model. The bind()
 * overloads prepare a control and append its entry; modelToControls() and controlsToModel() then
 * walk the list in binding order and pick the copying rule by entry type. Texts pass through
 * ToQt() and FromQt(), which convert one byte to one character and back. The entries hold plain
 * pointers, so the controls must outlive any copying.
 */
#include "ParameterBinding.h"

#include "CodePage1252.h"
#include "CodePageInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// Joins several lambdas into one object for std::visit, which picks the one matching the entry's
// type. An entry type without a lambda fails to compile, so a new kind cannot be forgotten in a
// visit.
template <class... Fs> struct Overloaded : Fs...
{
    using Fs::operator()...;
};
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

void FillItems(QComboBox* combo, mero::ItemList items)
{
    combo->clear();
    for (const std::string_view item : items)
        combo->addItem(ToQt(item));
}

void ShowText(QLineEdit* edit, const std::string& value)
{
    // setText() moves the caret to the end and clears the undo history, so it is skipped when the
    // text is already right.
    const QString shown = ToQt(value);
    if (edit->text() != shown)
        edit->setText(shown);
}

} // namespace

QString ToQt(std::string_view text)
{
    QString shown(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = shown.data();
    // Where char is signed, bytes from 0x80 up are negative; the cast brings them back to 128 to
    // 255 before the lookup.
    for (const char c : text)
        *out++ = QChar(mero::Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return shown;
}

std::string FromQt(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        const auto byte = mero::UnicodeToCp1252(c.unicode());
        // Throwing discards the bytes gathered so far, so no shortened text is returned. The whole
        // text is searched again for the message, because c may be just half of a surrogate pair.
        if (!byte)
            throw CodePageError(FirstOutsideCodePage(text));
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

QString FirstOutsideCodePage(QStringView text)
{
    return FirstRefusedCharacter(text, true);
}

CodePageError::CodePageError(const QString& character)
    : std::runtime_error(CodePageRefusal(character).toStdString()), m_character(character)
{
}

void ParameterBinding::bind(QLineEdit* edit, TextRef field)
{
    AcceptCodePageOnly(edit);
    m_entries.emplace_back(TextEntry{edit, field});
}

void ParameterBinding::bind(QLineEdit* edit, DigitsRef field)
{
    AcceptCodePageOnly(edit);
    m_entries.emplace_back(DigitsEntry{edit, field});
}

void ParameterBinding::bind(QComboBox* combo, TextRef field, mero::ItemList offered)
{
    // A combo box has a line edit only while it is editable, so this must come before lineEdit()
    // is used.
    combo->setEditable(true);
    AcceptCodePageOnly(combo->lineEdit());
    FillItems(combo, offered);
    m_entries.emplace_back(ComboTextEntry{combo, field});
}

void ParameterBinding::bind(QComboBox* combo, ChoiceRef field)
{
    combo->setEditable(false);
    // A field can be reached only through a ParameterSet and bind() is given none, so this one
    // serves just to read the list.
    static mero::ParameterSet lists; // the item lists are the same for every model
    FillItems(combo, field(lists).items());
    // Filling an empty combo box selects its first item; this goes back to no choice until a model
    // is shown.
    combo->setCurrentIndex(-1);
    m_entries.emplace_back(ChoiceEntry{combo, field});
}

void ParameterBinding::bind(QCheckBox* box, FlagRef field)
{
    m_entries.emplace_back(FlagEntry{box, field});
}

void ParameterBinding::modelToControls(mero::ParameterSet& model, const CheckBoxSetter& setCheckBox,
                                       const QWidget* within) const
{
    for (const Entry& entry : m_entries) {
        if (!takes(entry, within))
            continue;
        std::visit(Overloaded{
                       [&](const TextEntry& e) { ShowText(e.edit, e.field(model)); },
                       [&](const DigitsEntry& e) { ShowText(e.edit, e.field(model).str()); },
                       [&](const ComboTextEntry& e) {
                           const QString shown = ToQt(e.field(model));
                           if (e.combo->currentText() != shown)
                               e.combo->setEditText(shown);
                       },
                       [&](const ChoiceEntry& e) {
                           const int position = e.field(model).position();
                           if (e.combo->currentIndex() != position)
                               e.combo->setCurrentIndex(position);
                       },
                       [&](const FlagEntry& e) {
                           const bool on = e.field(model);
                           if (e.box->isChecked() != on)
                               setCheckBox(e.box, on);
                       },
                   },
                   entry);
    }
}

// A CodePageError from FromQt() ends the walk: the failing field keeps its old value, entries
// bound before it are already written, and those after it are not.
void ParameterBinding::controlsToModel(mero::ParameterSet& model, const QWidget* within) const
{
    for (const Entry& entry : m_entries) {
        if (!takes(entry, within))
            continue;
        std::visit(Overloaded{
                       [&](const TextEntry& e) { e.field(model) = FromQt(e.edit->text()); },
                       [&](const DigitsEntry& e) { e.field(model) = FromQt(e.edit->text()); },
                       [&](const ComboTextEntry& e) { e.field(model) = FromQt(e.combo->currentText()); },
                       [&](const ChoiceEntry& e) { e.field(model).selectPosition(e.combo->currentIndex()); },
                       [&](const FlagEntry& e) { e.field(model) = e.box->isChecked(); },
                   },
                   entry);
    }
}

bool ParameterBinding::takes(const Entry& entry, const QWidget* within)
{
    // A widget is not its own ancestor, so within has to be the page around the controls, not a
    // control itself.
    return within == nullptr || within->isAncestorOf(controlOf(entry));
}

QWidget* ParameterBinding::controlOf(const Entry& entry)
{
    // The lambdas name QWidget* as their result because std::visit needs the same return type from
    // each of them.
    return std::visit(Overloaded{
                          [](const TextEntry& e) -> QWidget* { return e.edit; },
                          [](const DigitsEntry& e) -> QWidget* { return e.edit; },
                          [](const ComboTextEntry& e) -> QWidget* { return e.combo; },
                          [](const ChoiceEntry& e) -> QWidget* { return e.combo; },
                          [](const FlagEntry& e) -> QWidget* { return e.box; },
                      },
                      entry);
}
