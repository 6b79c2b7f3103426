/*
 * Vets every change to a line edit's text before it takes effect. The validator scans the whole
 * text, remembers the first character that cannot be sent and answers Invalid, whereupon Qt emits
 * inputRejected. The handler connected in Accept then reads that character back and names it in a
 * tool tip.
 */
#include "CodePageInput.h"

#include "CodePage1252.h"
#include "ParameterBinding.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolTip>

QString CodePageRefusal(const QString& character)
{
    // Joins a surrogate pair into one code point; an empty string yields 0.
    const char32_t c = character.toUcs4().value(0);
    return QString::fromStdString(mero::TextRefusal(c).value_or(mero::CodePageRefusal(c)));
}

QString FirstRefusedCharacter(QStringView text, bool controlsTaken)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (mero::UnicodeToCp1252(c) && (controlsTaken || !mero::IsDialogueControl(c)))
            continue;
        // The bound is tested before the next unit is read: a high surrogate at index 4 of 5 units
        // is returned alone.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        return text.mid(i, pair ? 2 : 1).toString();
    }
    return {};
}

void ShowCodePageRefusal(QWidget* where, const QString& character, QWidget* tipBelow)
{
    QApplication::beep();
    const QWidget* anchor = tipBelow ? tipBelow : where;
    const int left = where->mapToGlobal(QPoint(0, 0)).x();
    // A window's lower edge lies beneath its frame, below its contents.
    const int bottom = anchor->isWindow() ? anchor->frameGeometry().bottom() + 1
                                          : anchor->mapToGlobal(QPoint(0, anchor->height())).y();
    QToolTip::showText(QPoint(left, bottom), CodePageRefusal(character), where);
}

namespace {

void Accept(QLineEdit* edit, QWidget* tipBelow, bool controlsTaken)
{
    auto* validator = new CodePageValidator(edit, controlsTaken);
    edit->setValidator(validator);
    // The validator is edit's child, so the captured pointer lasts as long as edit; tipBelow must
    // outlive it too.
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, validator, tipBelow] {
        ShowCodePageRefusal(edit, validator->refused(), tipBelow);
    });
}

} // namespace

void AcceptCodePageOnly(QLineEdit* edit, QWidget* tipBelow)
{
    Accept(edit, tipBelow, false);
}

void AcceptCommandLine(QLineEdit* edit, QWidget* tipBelow)
{
    Accept(edit, tipBelow, true);
}

QValidator::State CodePageValidator::validate(QString& input, int& /*pos*/) const
{
    const QString outside = FirstRefusedCharacter(input, m_controlsTaken);
    if (outside.isEmpty())
        return Acceptable;
    // Stays set after later accepted input, so it is meaningful only following a refusal.
    m_refused = outside;
    return Invalid;
}
