// The Misc page's clock and behaviour settings, the raw command of the menu bar,
// and the wiring of these and the Get page's handlers. The sequences themselves
// are in operations/; the dialogs reach them through ClockDialog and
// CommandInput.

#include "Console.h"

#include "CodePageInput.h"
#include "CommandBox.h"
#include "IntegerSpinEdit.h"
#include "ModemClock.h"
#include "RawCommand.h"
#include "SetTime.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>

namespace {

// The Set Time dialog as the clock sequence sees it. The modem's 8-bit texts
// go in and come out through ToQt and FromQt.
class SetTimeFormDialog final : public mero::ClockDialog
{
public:
    explicit SetTimeFormDialog(TSetTimeForm& form) : m_form(form) {}

    bool edit(mero::TimeFields& fields) override
    {
        m_form.DateText = ToQt(fields.DateText);
        m_form.TimeText = ToQt(fields.TimeText);
        m_form.ZoneText = ToQt(fields.ZoneText);
        const bool confirmed = m_form.exec() == QDialog::Accepted;
        fields = {FromQt(m_form.DateText), FromQt(m_form.TimeText), FromQt(m_form.ZoneText)};
        return confirmed;
    }

private:
    TSetTimeForm& m_form;
};

// The input box of "&Command", new and empty each time.
class CommandBoxInput final : public mero::CommandInput
{
public:
    explicit CommandBoxInput(QWidget* parent) : m_parent(parent) {}

    std::optional<std::string> askCommand() override
    {
        TCommandBox box(QStringLiteral("Send Command to Modem"), QStringLiteral("Command"),
                        static_cast<int>(mero::kRawCommandMaxLength), m_parent);
        // The line goes to the modem byte for byte, control characters and
        // all: only what code page 1252 cannot hold is refused where it is
        // typed, its tip below the box, clear of the box's buttons.
        AcceptCommandLine(box.field(), &box);
        const std::optional<QString> text = box.ask();
        if (!text)
            return std::nullopt;
        return FromQt(*text);
    }

private:
    QWidget* m_parent;
};

} // namespace

void TForm1::connectOperationHandlers()
{
    using Handler = void (TForm1::*)();
    auto run = [this](Handler handler) { RunHandler([this, handler] { (this->*handler)(); }); };
    auto onClick = [this, run](QPushButton* button, Handler handler) {
        connect(button, &QPushButton::clicked, this, [run, handler] { run(handler); });
    };
    // A check box's handler runs on every change of its state, the program's
    // too; SuppressClicks tells the program's changes apart.
    auto onToggle = [this, run](QCheckBox* box, Handler handler) {
        connect(box, &QCheckBox::toggled, this, [run, handler] { run(handler); });
    };

    onClick(List_BitBtn, &TForm1::List_BitBtnClick);
    onClick(ReadMsg_BitBtn, &TForm1::ReadMsg_BitBtnClick);
    onClick(DelMsg_BitBtn, &TForm1::DelMsg_BitBtnClick);
    connect(MsgID_RxSpinEdit, &TIntegerSpinEdit::changed, this,
            [run] { run(&TForm1::MsgID_RxSpinEditChange); });
    connect(MsgID_RxSpinEdit, &TIntegerSpinEdit::exited, this, [run] { run(&TForm1::MsgID_RxSpinEditExit); });

    onClick(GetTime_BitBtn, &TForm1::GetTime_BitBtnClick);
    onClick(SetTime_BitBtn, &TForm1::SetTime_BitBtnClick);

    onClick(SpeakerVolum_BitBtn, &TForm1::SpeakerVolum_BitBtnClick);
    onClick(MSN_BitBtn, &TForm1::MSN_BitBtnClick);
    onToggle(AutoAnswer_CheckBox, &TForm1::AutoAnswer_CheckBoxClick);
    onClick(Redial_BitBtn, &TForm1::Redial_BitBtnClick);
    onClick(RedialDelay_BitBtn, &TForm1::RedialDelay_BitBtnClick);
    onToggle(DialPulse_ChBox, &TForm1::DialPulse_ChBoxClick);
    onToggle(WaitForDialTone_ChBox, &TForm1::WaitForDialTone_ChBoxClick);
    onToggle(Verbose_CBox, &TForm1::Verbose_CBoxClick);

    connect(Command1, &QAction::triggered, this, [run] { run(&TForm1::Command1Click); });
}

// --- modem clock ---

void TForm1::GetTime_BitBtnClick()
{
    focusOwnControl(GetTime_BitBtn);
    mero::GetModemTime(m_link);
}

void TForm1::SetTime_BitBtnClick()
{
    focusOwnControl(SetTime_BitBtn);
    if (!m_setTimeForm)
        m_setTimeForm = new TSetTimeForm(ApplicationTitle(), this);
    SetTimeFormDialog dialog(*m_setTimeForm);
    mero::SetModemTime(m_link, dialog);
}

// --- behaviour settings ---

void TForm1::sendMiscSetting(QWidget* control, mero::MiscSetting setting)
{
    focusOwnControl(control);
    m_binding.controlsToModel(m_model, Misc_TabSheet);
    // A default that the builder filled into an empty field shows before the
    // exchange blocks the window.
    mero::SendMiscSetting(m_link, m_model, setting, [this] {
        m_binding.modelToControls(
            m_model, [this](QCheckBox* box, bool on) { SetCheckBox(box, on); }, Misc_TabSheet);
        Misc_TabSheet->repaint();
    });
}

void TForm1::SpeakerVolum_BitBtnClick()
{
    sendMiscSetting(SpeakerVolum_BitBtn, mero::msSpeaker);
}

void TForm1::MSN_BitBtnClick()
{
    sendMiscSetting(MSN_BitBtn, mero::msMsn);
}

void TForm1::AutoAnswer_CheckBoxClick()
{
    if (SuppressClicks)
        return;
    sendMiscSetting(AutoAnswer_CheckBox, mero::msAnswer);
}

void TForm1::Redial_BitBtnClick()
{
    sendMiscSetting(Redial_BitBtn, mero::msRedial);
}

void TForm1::RedialDelay_BitBtnClick()
{
    sendMiscSetting(RedialDelay_BitBtn, mero::msRedialDelay);
}

// Both dial-rule boxes send the one command that carries both rules.
void TForm1::DialPulse_ChBoxClick()
{
    if (SuppressClicks)
        return;
    sendMiscSetting(DialPulse_ChBox, mero::msDialRules);
}

void TForm1::WaitForDialTone_ChBoxClick()
{
    if (SuppressClicks)
        return;
    sendMiscSetting(WaitForDialTone_ChBox, mero::msDialRules);
}

void TForm1::Verbose_CBoxClick()
{
    if (SuppressClicks)
        return;
    sendMiscSetting(Verbose_CBox, mero::msVerbose);
}

// --- raw command ---

void TForm1::Command1Click()
{
    CommandBoxInput input(this);
    mero::SendRawCommand(m_link, input);
}
