// The window's two tables: which control shows which field of the parameter
// model, and which controls issue modem commands.

#include "Console.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

// A field of the model, as the binding reaches it.
// clang-format off
#define MERO_FIELD(path) [](mero::ParameterSet& m) -> auto& { return m.path; }
// clang-format on

void TForm1::bindParameters()
{
    // Each accessor captures nothing and is handed the model as its argument, so an entry names a
    // field without tying it to one ParameterSet. It returns a reference, which lets the same
    // entry serve both controlsToModel and modelToControls.
    ParameterBinding& b = m_binding;
    // ALL
    b.bind(ALL_DialPrefix_Edit, MERO_FIELD(All.DialPrefix));
    b.bind(ALL_MName_Edit, MERO_FIELD(All.ModemName));
    b.bind(ALL_MNumber_Edit, MERO_FIELD(All.ModemNumber));
    // SMS
    b.bind(SMSC_Edit, MERO_FIELD(Sms.ServiceCentreNumber));
    b.bind(SMS_To_Edit, MERO_FIELD(Sms.To));
    // The one entry with a third argument, the item list; all others pass just the control and the
    // field.
    b.bind(SMS_cb_Type, MERO_FIELD(Sms.Type), mero::items::SmsType);
    // Express
    b.bind(EXP_Dial_Edit, MERO_FIELD(Express.Dial));
    b.bind(EXP_To_Edit, MERO_FIELD(Express.To));
    b.bind(EXP_From_Edit, MERO_FIELD(Express.From));
    // Fax
    b.bind(Fax_Dial_Edit, MERO_FIELD(Fax.Dial));
    // EMail
    b.bind(EM_Dial_Edit, MERO_FIELD(EMail.Dial));
    b.bind(EM_To_Edit, MERO_FIELD(EMail.To));
    b.bind(EM_From_Edit, MERO_FIELD(EMail.From));
    b.bind(EM_User_Edit, MERO_FIELD(EMail.PPPUser));
    b.bind(EM_Pwd_Edit, MERO_FIELD(EMail.PPPPassword));
    b.bind(EM_Mail_Server_Edit, MERO_FIELD(EMail.SMTPMailserver));
    b.bind(ChBxEMail_PbS, MERO_FIELD(EMail.PbS));
    // POP3
    b.bind(POP3_Dial_Edit, MERO_FIELD(Pop3.Dial));
    b.bind(POP3_User_Edit, MERO_FIELD(Pop3.PPPUser));
    b.bind(POP3_Pwd_Edit, MERO_FIELD(Pop3.PPPPassword));
    // Pop3 has two separate name and password pairs: the PPP pair above, and Username with
    // Password here.
    b.bind(POP3_Username_Edit, MERO_FIELD(Pop3.Username));
    b.bind(POP3_UserPass_Edit, MERO_FIELD(Pop3.Password));
    b.bind(POP3_Mail_Server_Edit, MERO_FIELD(Pop3.POP3Mailserver));
    b.bind(Pop3NoDeleteMsg_ChBox, MERO_FIELD(Pop3.NoDeleteMsg));
    // TransMode
    b.bind(ChBxTM_Enabled, MERO_FIELD(TransMode.Enabled));
    b.bind(CoBxTM_Com, MERO_FIELD(TransMode.Com));
    b.bind(CoBxTM_Baud, MERO_FIELD(TransMode.Baudrate));
    b.bind(CoBxTM_DataBits, MERO_FIELD(TransMode.DataBits));
    b.bind(CoBxTM_Parity, MERO_FIELD(TransMode.Parity));
    b.bind(CoBxTM_StopBits, MERO_FIELD(TransMode.StopBits));
    b.bind(CoBxTM_Handshake, MERO_FIELD(TransMode.Handshake));
    b.bind(EdTM_Keep, MERO_FIELD(TransMode.Keep));
    b.bind(EdTM_Password, MERO_FIELD(TransMode.Password));
    // Misc
    b.bind(Verbose_CBox, MERO_FIELD(Misc.Verbose));
    // sendMiscSetting copies the Misc page into the model before it sends, so without its entry
    // here a control's edit would not reach the command.
    b.bind(SpeakerVolume_ComboBox, MERO_FIELD(Misc.Speaker));
    b.bind(MSN_Edit, MERO_FIELD(Misc.MSN));
    b.bind(AutoAnswer_CheckBox, MERO_FIELD(Misc.Answer));
    b.bind(Redial_CbBox, MERO_FIELD(Misc.Redial));
    b.bind(RedialDelay_CbBx, MERO_FIELD(Misc.RedialDelay));
    // Toggling either dial-rule box sends msDialRules, which carries both rules, so this entry and
    // the next are both needed whichever box was clicked.
    b.bind(DialPulse_ChBox, MERO_FIELD(Misc.DialPulse));
    b.bind(WaitForDialTone_ChBox, MERO_FIELD(Misc.WaitForDialTone));
}

#undef MERO_FIELD

// Check boxes whose toggle sends a command at once are listed themselves; for the speaker, MSN and
// redial fields it is the button beside them that sends, so the button is listed.
void TForm1::collectCommandControls()
{
    // The list copies the pointer values, so the controls must be created before this runs.
    // Assignment replaces the earlier content, so a second call adds no duplicates.
    m_commandControls = {
        Send_ALL_BitBtn,       Send_SMS_BitBtn,      Send_Fax_BitBtn, Send_Exp_BitBtn,
        Send_EMail_BitBtn,     Send_POP3Mail_BitBtn, ShowAll_BitBtn,  GetTime_BitBtn,
        SetTime_BitBtn,        Verbose_CBox,         List_BitBtn,     ReadMsg_BitBtn,
        DelMsg_BitBtn,         SpeakerVolum_BitBtn,  MSN_BitBtn,      Redial_BitBtn,
        AutoAnswer_CheckBox,   RedialDelay_BitBtn,   DialRules_GrBox, DialPulse_ChBox,
        WaitForDialTone_ChBox,
    };
}
