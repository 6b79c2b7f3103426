// The Get page: the modem's message store listed, read and deleted by number,
// and the rules of the message number field.

#include "Console.h"

#include "IntegerSpinEdit.h"
#include "MessageStore.h"

#include <QComboBox>
#include <QPushButton>

void TForm1::List_BitBtnClick()
{
    focusOwnControl(List_BitBtn);
    // No type chosen (as at start) lists without "=".
    mero::ListMessages(m_link, FromQt(MailType_ComboBox->currentText()));
}

void TForm1::ReadMsg_BitBtnClick()
{
    // Taking the focus runs the number field's exit handler first, so "0012"
    // typed a moment ago goes out as 12.
    focusOwnControl(ReadMsg_BitBtn);
    mero::ReadMessage(m_link, MsgID_RxSpinEdit->value());
}

void TForm1::DelMsg_BitBtnClick()
{
    focusOwnControl(DelMsg_BitBtn);
    mero::DeleteMessage(m_link, MsgID_RxSpinEdit->value());
}

void TForm1::MsgID_RxSpinEditChange()
{
    // A negative number becomes 0 at once; a lone minus sign (value 0) may
    // stand while the user goes on typing.
    if (!MsgID_RxSpinEdit->text().isEmpty() && MsgID_RxSpinEdit->value() < 0)
        MsgID_RxSpinEdit->setValue(0);
}

void TForm1::MsgID_RxSpinEditExit()
{
    if (MsgID_RxSpinEdit->text().isEmpty())
        MsgID_RxSpinEdit->setText(QStringLiteral("0"));
    if (MsgID_RxSpinEdit->value() < 0)
        MsgID_RxSpinEdit->setValue(0);
    // Leading zeros go, and a text that is no number becomes "0".
    MsgID_RxSpinEdit->setValue(MsgID_RxSpinEdit->value());
}
