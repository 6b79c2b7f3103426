#include "CodePageInput.h"

#include "ParameterBinding.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolTip>

QString CodePageRefusal(const QString& character)
{
    const QString code =
        QStringLiteral("%1").arg(character.toUcs4().value(0), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("The character \"%1\" (U+%2) cannot be sent to the modem: code page 1252 has no "
                          "place for it.")
        .arg(character, code);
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
