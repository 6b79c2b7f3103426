#include "CodePageInput.h"

#include "CodePage1252.h"
#include "ParameterBinding.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolTip>

QString CodePageRefusal(const QString& character)
{
    return QString::fromStdString(mero::CodePageRefusal(character.toUcs4().value(0)));
}

void ShowCodePageRefusal(QWidget* where, const QString& character)
{
    QApplication::beep();
    QToolTip::showText(where->mapToGlobal(QPoint(0, where->height())), CodePageRefusal(character), where);
}

void AcceptCodePageOnly(QLineEdit* edit)
{
    auto* validator = new CodePageValidator(edit);
    edit->setValidator(validator);
    QObject::connect(edit, &QLineEdit::inputRejected, edit,
                     [edit, validator] { ShowCodePageRefusal(edit, validator->refused()); });
}

QValidator::State CodePageValidator::validate(QString& input, int& /*pos*/) const
{
    const QString outside = FirstOutsideCodePage(input);
    if (outside.isEmpty())
        return Acceptable;
    m_refused = outside;
    return Invalid;
}
