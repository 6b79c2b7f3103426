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

void AcceptCodePageOnly(QLineEdit* edit, QWidget* tipBelow)
{
    auto* validator = new CodePageValidator(edit);
    edit->setValidator(validator);
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, validator, tipBelow] {
        ShowCodePageRefusal(edit, validator->refused(), tipBelow);
    });
}

QValidator::State CodePageValidator::validate(QString& input, int& /*pos*/) const
{
    const QString outside = FirstOutsideCodePage(input);
    if (outside.isEmpty())
        return Acceptable;
    m_refused = outside;
    return Invalid;
}
