// The window's handlers of the message submission and the store sequence, and
// what the two sequences need of the window. A handler moves the focus to its
// own button, copies the controls into the model and runs the operation.

#include "ConsoleSubmission.h"

#include "CodePageInput.h"
#include "Console.h"
#include "MessageMemo.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// --- handlers ---

void TForm1::connectSubmissionHandlers()
{
    const std::pair<QPushButton*, void (TForm1::*)()> buttons[] = {
        {Send_SMS_BitBtn, &TForm1::Send_SMS_BitBtnClick},
        {Send_Exp_BitBtn, &TForm1::Send_Exp_BitBtnClick},
        {Send_Fax_BitBtn, &TForm1::Send_Fax_BitBtnClick},
        {Send_EMail_BitBtn, &TForm1::Send_EMail_BitBtnClick},
        {Send_POP3Mail_BitBtn, &TForm1::Send_POP3Mail_BitBtnClick},
        {Send_ALL_BitBtn, &TForm1::Send_ALL_BitBtnClick},
        {Send_TransMode_BitBtn, &TForm1::Send_TransMode_BitBtnClick},
        {ShowAll_BitBtn, &TForm1::ShowAll_BitBtnClick},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    connect(StoreAll, &QAction::triggered, this, [this] { RunHandler([this] { StoreAllClick(); }); });
    // The subject goes to the modem as typed.
    AcceptCodePageOnly(Subject_Edit);
}

void TForm1::prepareSend(QWidget* button, bool withMessage)
{
    if (button)
        focusOwnControl(button);
    controlsToModel();
    if (withMessage) {
        // A character the modem's code page cannot hold is reported here,
        // before anything is sent.
        m_submissionHost.subject();
        m_submissionHost.messageLines();
    }
}

void TForm1::Send_SMS_BitBtnClick()
{
    prepareSend(Send_SMS_BitBtn, true);
    m_submission.Send_SMS_BitBtnClick();
}

void TForm1::Send_Exp_BitBtnClick()
{
    prepareSend(Send_Exp_BitBtn, true);
    m_submission.Send_Exp_BitBtnClick();
}

void TForm1::Send_Fax_BitBtnClick()
{
    prepareSend(Send_Fax_BitBtn, true);
    m_submission.Send_Fax_BitBtnClick();
}

void TForm1::Send_EMail_BitBtnClick()
{
    prepareSend(Send_EMail_BitBtn, true);
    m_submission.Send_EMail_BitBtnClick();
}

void TForm1::Send_POP3Mail_BitBtnClick()
{
    prepareSend(Send_POP3Mail_BitBtn, true);
    m_submission.Send_POP3Mail_BitBtnClick();
}

void TForm1::Send_ALL_BitBtnClick()
{
    prepareSend(Send_ALL_BitBtn, false);
    m_submission.Send_ALL_BitBtnClick();
}

void TForm1::Send_TransMode_BitBtnClick()
{
    prepareSend(Send_TransMode_BitBtn, false);
    m_submission.Send_TransMode_BitBtnClick();
}

void TForm1::StoreAllClick()
{
    prepareSend(nullptr, false);
    m_store.StoreAllClick();
}

void TForm1::ShowAll_BitBtnClick()
{
    focusOwnControl(ShowAll_BitBtn);
    m_store.ShowAll_BitBtnClick();
}

// --- the message area ---

std::string ConsoleSubmissionHost::subject() const
{
    return FromQt(m_form.Subject_Edit->text());
}

void ConsoleSubmissionHost::setSubject(const std::string& text)
{
    m_form.Subject_Edit->setText(ToQt(text));
}

bool ConsoleSubmissionHost::subjectEnabled() const
{
    return m_form.Subject_Edit->isEnabled();
}

std::vector<std::string> ConsoleSubmissionHost::messageLines() const
{
    std::vector<std::string> lines;
    for (const QString& line : m_form.Message_Memo->lines())
        lines.push_back(FromQt(line));
    return lines;
}

bool ConsoleSubmissionHost::waitWithProgress(int group, int groups, std::string_view word,
                                             const std::function<bool()>& poll)
{
    const QString text = QStringLiteral("Waiting for the modem's final answer to group %1 of %2 (%3) ...")
                             .arg(group)
                             .arg(groups)
                             .arg(ToQt(word));
    return m_form.waitInProgressBox({"Store Parameters to Modem", FromQt(text), group, groups}, poll);
}

// --- the progress box ---

TStoreProgressBox::TStoreProgressBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StoreProgressBox"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setMinimumWidth(kMessageWidth);
    layout->addWidget(m_message);
    m_bar = new QProgressBar(this);
    // The bar shows how much is done; the text above says which step is under
    // way ("line 52 of 81" while 51 are done). The bar carries no text of its
    // own: a percentage would have it painted again for every hundredth of a
    // long message, where now it is painted only when its fill grows visibly.
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    row->addWidget(m_cancel);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_cancel, &QPushButton::clicked, this, &TStoreProgressBox::reject);
}

void TStoreProgressBox::setActivity(const QString& title, const QString& text, int step, int steps)
{
    setWindowTitle(title);
    if (m_message->text() != text) {
        m_message->setText(text);
        fitMessage();
    }
    // The bar is read out under the text above it.
    if (m_bar->accessibleName() != text)
        m_bar->setAccessibleName(text);
    m_bar->setVisible(steps > 0);
    if (steps > 0) {
        m_bar->setRange(0, steps);
        m_bar->setValue(std::clamp(step - 1, 0, steps)); // the steps done
    }
}

void TStoreProgressBox::fitMessage()
{
    // A step that changes only the text ("line 52 of 1000") keeps the text's
    // room, so the box is not laid out again for every step; the room grows
    // for a longer text and is given up when the box goes.
    const QSize wanted = m_message->sizeHint();
    if (m_messageRoom.isValid() && wanted.width() <= m_messageRoom.width() &&
        wanted.height() <= m_messageRoom.height())
        return;
    m_messageRoom = wanted.expandedTo(m_messageRoom.isValid() ? m_messageRoom : QSize(kMessageWidth, 0));
    m_message->setFixedSize(m_messageRoom);
}

void TStoreProgressBox::hideEvent(QHideEvent* event)
{
    m_messageRoom = QSize();
    m_message->setMinimumSize(kMessageWidth, 0);
    m_message->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QDialog::hideEvent(event);
}

void TStoreProgressBox::reject()
{
    hide();
    if (onCancel)
        onCancel();
}
