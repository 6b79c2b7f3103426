#pragma once

// The console's main window. It shows a start picture until the first modem
// probe has run, then the parameter pages, the message area and the log. The
// controls hold what the user edits; the window copies them to and from the
// parameter model (ParameterBinding) and leaves the modem conversation to the
// link and the probe, which reach back through LinkHost and ProbeHost.

#include "ParameterBinding.h"

#include "BehaviourSettings.h"
#include "ConsoleSubmission.h"
#include "LogView.h"
#include "ModemLink.h"
#include "ModemProbe.h"
#include "ParameterSet.h"
#include "ResponseLog.h"
#include "SerialPort.h"
#include "Transcript.h"
#include "WaitInput.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class QSplitter;
class QTimer;
class QToolButton;
class TAboutBox;
class TIntegerSpinEdit;
class TMessageMemo;
class TPageControl;
class TSetTimeForm;

// The program's title: the main window's title and the caption of the default
// error report. Not set as the application's display name, which the toolkit
// would append to every dialog's title.
QString ApplicationTitle();

class TForm1 : public QMainWindow,
               public mero::LinkHost,
               public mero::ProbeHost,
               public mero::ResponseLogObserver,
               public mero::WaitProgressHost
{
    Q_OBJECT

public:
    explicit TForm1(std::unique_ptr<mero::SerialPort> port = mero::CreateSystemSerialPort(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    mero::ModemLink& link() { return m_link; }
    mero::ModemProbe& probe() { return m_probe; }
    mero::ParameterSet& model() { return m_model; }
    const ParameterBinding& binding() const { return m_binding; }
    const LogView& logView() const { return *Response_Memo; }
    // The About box shown by "About"; created on first use when none was given.
    void setAboutBox(TAboutBox* box) { m_aboutBox = box; }

    // --- the model and the controls ---
    // Shows the model in the controls; flags go through SetCheckBox.
    void modelToControls();
    // Reads the controls into the model (before a builder or a parse runs).
    void controlsToModel();
    // Sets a check box as the program does: its click handler sees SuppressClicks and stays quiet.
    void SetCheckBox(QCheckBox* box, bool on);
    bool SuppressClicks = false;
    // Moves the focus to a handler's own control, if it can take it.
    static void focusOwnControl(QWidget* control);

    // Runs an action the way every handler and timer tick runs: an error that
    // escapes it is shown in an error box and the program goes on.
    void RunHandler(const std::function<void()>& action);

    // --- handlers ---
    void Exit1Click();
    void Help1Click();
    void SpeedButton1Click();
    void Timer1Timer();
    void Timer2Timer();
    void Offline_CBoxClick(bool ticked);
    // Asked before the user leaves the current page; false keeps it.
    bool PageControl1Changing() const;
    // Runs after the user has selected another page.
    void PageControl1Change();
    void TransMode_TabSheetEnter();
    void TabSheet_EMailShow();
    void SMS_To_EditChange();
    void ShowWorkingArea();

    // --- message store, modem clock, behaviour settings, raw command
    //     (ConsoleStore.cpp, ConsoleMisc.cpp) ---
    // The Set Time dialog shown by "&Set Time"; created on first use when none was given.
    void setSetTimeForm(TSetTimeForm* form) { m_setTimeForm = form; }
    void List_BitBtnClick();
    void ReadMsg_BitBtnClick();
    void DelMsg_BitBtnClick();
    void MsgID_RxSpinEditChange();
    void MsgID_RxSpinEditExit();
    void GetTime_BitBtnClick();
    void SetTime_BitBtnClick();
    void SpeakerVolum_BitBtnClick();
    void MSN_BitBtnClick();
    void AutoAnswer_CheckBoxClick();
    void Redial_BitBtnClick();
    void RedialDelay_BitBtnClick();
    void DialPulse_ChBoxClick();
    void WaitForDialTone_ChBoxClick();
    void Verbose_CBoxClick();
    void Command1Click();

private:
    void connectOperationHandlers();
    void sendMiscSetting(QWidget* control, mero::MiscSetting setting);
    TSetTimeForm* m_setTimeForm = nullptr;

public:
    // --- LinkHost ---
    void showError(const std::string& text, const std::string& detail) override;
    bool offerGatewayLoan(const std::string& text, const std::string& detail) override;
    void setCommandControlsEnabled(bool commandControls, bool menus) override;
    void selectMiscPage() override;
    void repaintWhileWaiting() override;

    // --- ProbeHost ---
    void setStartMessage(const std::string& text) override;
    void showWorkingArea() override { ShowWorkingArea(); }
    void selectAllPage() override;
    void runSettingsDialog() override;
    void armProbeTimer(int ms) override;
    void modelChanged() override { modelToControls(); }
    void setOfflineBox(bool ticked) override { SetCheckBox(Offline_CBox, ticked); }

    // --- ResponseLogObserver: the log view follows the log ---
    void lineAppended(std::string_view) override { Response_Memo->lineAppended(); }
    void cleared() override;
    void trimmed(std::size_t count) override;

    // The controls that issue modem commands, enabled and disabled together.
    const std::vector<QWidget*>& commandControls() const { return m_commandControls; }

    // --- the form's components ---
    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Lb_StartMsg = nullptr;
    QSplitter* Splitter1 = nullptr;
    TPageControl* PageControl1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel4 = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* Subject_Edit = nullptr;
    QLabel* Label16 = nullptr;
    TMessageMemo* Message_Memo = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* Label1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    LogView* Response_Memo = nullptr;

    QWidget* TabSheet_ALL = nullptr;
    QLineEdit* ALL_DialPrefix_Edit = nullptr;
    QLineEdit* ALL_MName_Edit = nullptr;
    QLineEdit* ALL_MNumber_Edit = nullptr;
    QPushButton* Send_ALL_BitBtn = nullptr;
    QPushButton* ShowAll_BitBtn = nullptr;

    QWidget* TabSheet_SMS = nullptr;
    QLineEdit* SMSC_Edit = nullptr;
    QLineEdit* SMS_To_Edit = nullptr;
    QPushButton* Send_SMS_BitBtn = nullptr;
    QComboBox* SMS_cb_Type = nullptr;

    QWidget* TabSheet_Express = nullptr;
    QLineEdit* EXP_Dial_Edit = nullptr;
    QLineEdit* EXP_To_Edit = nullptr;
    QLineEdit* EXP_From_Edit = nullptr;
    QPushButton* Send_Exp_BitBtn = nullptr;

    QWidget* TabSheet_Fax = nullptr;
    QLineEdit* Fax_Dial_Edit = nullptr;
    QPushButton* Send_Fax_BitBtn = nullptr;

    QWidget* TabSheet_EMail = nullptr;
    QLineEdit* EM_Dial_Edit = nullptr;
    QLineEdit* EM_To_Edit = nullptr;
    QLineEdit* EM_From_Edit = nullptr;
    QLineEdit* EM_User_Edit = nullptr;
    QLineEdit* EM_Pwd_Edit = nullptr;
    QLineEdit* EM_Mail_Server_Edit = nullptr;
    QPushButton* Send_EMail_BitBtn = nullptr;
    QCheckBox* ChBxEMail_PbS = nullptr;
    QLabel* Label29 = nullptr;

    QWidget* TabSheet_POP3 = nullptr;
    QLineEdit* POP3_Dial_Edit = nullptr;
    QLineEdit* POP3_User_Edit = nullptr;
    QLineEdit* POP3_Pwd_Edit = nullptr;
    QLineEdit* POP3_Username_Edit = nullptr;
    QLineEdit* POP3_UserPass_Edit = nullptr;
    QLineEdit* POP3_Mail_Server_Edit = nullptr;
    QPushButton* Send_POP3Mail_BitBtn = nullptr;
    QCheckBox* Pop3NoDeleteMsg_ChBox = nullptr;

    QWidget* Msg_TabSheet = nullptr;
    QPushButton* List_BitBtn = nullptr;
    QComboBox* MailType_ComboBox = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TIntegerSpinEdit* MsgID_RxSpinEdit = nullptr;
    QPushButton* ReadMsg_BitBtn = nullptr;
    QPushButton* DelMsg_BitBtn = nullptr;

    QWidget* Misc_TabSheet = nullptr;
    QPushButton* GetTime_BitBtn = nullptr;
    QPushButton* SetTime_BitBtn = nullptr;
    QFrame* Panel5 = nullptr;
    QComboBox* SpeakerVolume_ComboBox = nullptr;
    QPushButton* SpeakerVolum_BitBtn = nullptr;
    QLineEdit* MSN_Edit = nullptr;
    QPushButton* MSN_BitBtn = nullptr;
    QComboBox* Redial_CbBox = nullptr;
    QPushButton* Redial_BitBtn = nullptr;
    QCheckBox* AutoAnswer_CheckBox = nullptr;
    QPushButton* RedialDelay_BitBtn = nullptr;
    QComboBox* RedialDelay_CbBx = nullptr;
    QGroupBox* DialRules_GrBox = nullptr;
    QCheckBox* WaitForDialTone_ChBox = nullptr;
    QCheckBox* DialPulse_ChBox = nullptr;
    QCheckBox* Verbose_CBox = nullptr;
    QCheckBox* Offline_CBox = nullptr;

    QWidget* TransMode_TabSheet = nullptr;
    QComboBox* CoBxTM_Com = nullptr;
    QComboBox* CoBxTM_Baud = nullptr;
    QComboBox* CoBxTM_DataBits = nullptr;
    QComboBox* CoBxTM_Parity = nullptr;
    QComboBox* CoBxTM_StopBits = nullptr;
    QComboBox* CoBxTM_Handshake = nullptr;
    QLineEdit* EdTM_Keep = nullptr;
    QLineEdit* EdTM_Password = nullptr;
    QCheckBox* ChBxTM_Enabled = nullptr;
    QPushButton* Send_TransMode_BitBtn = nullptr;

    QMenu* File1 = nullptr;
    QAction* SaveParameterAs1 = nullptr;
    QAction* LoadParametersFrom1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Options1 = nullptr;
    QAction* Setup1 = nullptr;
    QAction* Reset1 = nullptr;
    QAction* StoreAll = nullptr;
    QAction* Command1 = nullptr;
    QAction* Help1 = nullptr;

    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    // Runs the next reader pass soon after one that found bytes, so a flood
    // drains at the line's rate rather than one terminal buffer per Timer1 tick.
    QTimer* DrainTimer = nullptr;
    // Watches the port's readiness descriptor between exchanges, so that a
    // pass follows received bytes at once; Timer1 stays as the floor
    // (ConsoleReader.cpp).
    QSocketNotifier* ReadNotifier = nullptr;
    // After a pass that read part of a flood: further passes while its bytes
    // follow, until the turn's budget ends at until.
    void followFlood(mero::LinkClock::time_point until);
    // After a turn that ended on its budget with bytes still waiting, the
    // watch rests until the next pass, which the drain timer runs.
    void restWatchAfterFullTurn();
    void ReadNotifierActivated();

    // --- the link's state after its line has failed (ConsoleLinkState.cpp) ---
    // The note in its bar under the working area, and the timer that reopens the port
    // once a lost device is back. buildLinkState runs once, from the constructor.
    void buildLinkState();
    void showLinkNote(const std::string& text) override;
    void setLoadEntryEnabled(bool enabled) override;
    void LinkWatch_TimerTimer();
    QLabel* Lb_LinkState = nullptr;
    QTimer* LinkWatch_Timer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction of the window's parts (ConsolePages.cpp).
    void buildWindow();
    void buildStartScreen();
    void buildWorkingArea();
    void buildMessageArea(QWidget* parent);
    void buildLogArea(QWidget* parent);
    void buildPages();
    QWidget* buildAllPage();
    QWidget* buildSmsPage();
    QWidget* buildExpressPage();
    QWidget* buildFaxPage();
    QWidget* buildEMailPage();
    QWidget* buildPop3Page();
    QWidget* buildGetPage();
    QWidget* buildMiscPage();
    QWidget* buildTransModePage();
    void buildMenu();
    void bindParameters();
    void collectCommandControls();

    void connectHandlers();
    void FormCreate();
    void userSelectsPage(int index);
    void focusChanged(QWidget* old, QWidget* now);
    // Shows the reader's unfinished line at the end of the log view.
    void showUnfinishedLine();
    // The watch of the port's readiness (ConsoleReader.cpp). buildReaderWatch
    // runs once, from the constructor; the port then tells every change of
    // its descriptor to watchReadiness.
    void buildReaderWatch();
    void stopWatchingReadiness();
    void watchReadiness(int descriptor);
    bool watchingReadiness() const;
    void resumeReadinessWatch();
    bool m_readinessPaused = false; // ready without bytes: until the next Timer1 tick
    // What the command controls and menu entries were last set to, so that
    // the pass that repeats the call on every tick changes and costs nothing.
    int m_commandControlsShown = -1;

    std::unique_ptr<mero::SerialPort> m_port;
    mero::ParameterSet m_model;
    mero::ModemLink m_link;
    mero::ModemProbe m_probe;
    ParameterBinding m_binding;
    std::vector<QWidget*> m_commandControls;
    TAboutBox* m_aboutBox = nullptr;
    QMetaObject::Connection m_focusConnection;
    bool m_recipientGuard = false; // SMS_To_EditChange is writing the field itself
    bool m_centred = false;

    // --- parameter-set files (ConsoleFiles.cpp) ---
public:
    void SaveParameterAs1Click();
    void LoadParametersFrom1Click();

private:
    void connectFileHandlers();
    // SaveDialog1 or OpenDialog1: proposes "VornMsgConfig", or the path last
    // chosen in it, which it updates. Returns the chosen path, empty on cancel.
    QString runParameterSetDialog(bool save, QString& lastChosen);
    QString m_saveDialogPath;
    QString m_openDialogPath;

    // --- message submission and the store sequence (ConsoleSubmission.cpp) ---
public:
    void Send_SMS_BitBtnClick();
    void Send_Exp_BitBtnClick();
    void Send_Fax_BitBtnClick();
    void Send_EMail_BitBtnClick();
    void Send_POP3Mail_BitBtnClick();
    void Send_ALL_BitBtnClick();
    void Send_TransMode_BitBtnClick();
    void StoreAllClick();
    void ShowAll_BitBtnClick();
    mero::MessageSubmission& submission() { return m_submission; }
    mero::StoreParameters& storeParameters() { return m_store; }

private:
    void connectSubmissionHandlers();
    // Moves the focus to the handler's button (when there is one and it can
    // take it) and copies the controls into the model; withMessage also reads
    // the subject and the body, so that a character the modem's code page
    // cannot hold is reported before anything is sent.
    void prepareSend(QWidget* button, bool withMessage);
    ConsoleSubmissionHost m_submissionHost{*this};
    mero::MessageSubmission m_submission{m_link, m_submissionHost, m_model};
    mero::StoreParameters m_store{m_link, m_submissionHost, m_model};
    int m_drainGrace = 0; // empty passes still to run before Timer1 takes over

    // --- input while the link waits (ConsoleWaits.cpp) ---
    // The window takes input again (its outermost handler returns, or a
    // modal box opens): what the user pressed or clicked while a wait lasted
    // is dropped, not replayed.
    void takeInputAgain();
    // A menu has just closed: the window paints over where it stood before
    // the handler it started first waits.
    void paintOverClosedMenu();
    void watchMenus();
    WaitInputGate m_inputGate;
    int m_handlerDepth = 0;

    // --- the busy cursor and the progress box of a long operation ---
public:
    void setBusy(bool busy) override;
    void showProgress(const mero::Activity& activity) override;
    void serviceProgress() override;
    void hideProgress() override;
    // Shows the box with activity and gives it its turns until poll returns
    // true (true) or the user chose "Abbrechen" (false); the store sequence's
    // wait for a late final answer. An error raised by poll leaves from here.
    bool waitInProgressBox(const mero::Activity& activity, const std::function<bool()>& poll);
    TStoreProgressBox* progressBox() const { return m_progressBox; }

private:
    // Another modal box is about to show: the progress box makes way for it
    // and comes back at the next wait.
    void progressMakesWay();
    void applyCursor();
    TStoreProgressBox* m_progressBox = nullptr;
    bool m_progressWanted = false;    // the operation has its box
    bool m_progressCancelled = false; // "Abbrechen": the box stays away until the operation ends
    bool m_busyWanted = false;
    bool m_cursorSet = false;
    bool m_waitedSinceInput = false; // a wait has run since the window last took input
    bool m_menuClosed = false;

    // --- the log view's context menu and the session transcript (ConsoleTranscript.cpp) ---
public:
    QAction* LogClear_Action = nullptr;
    QAction* SaveTranscriptAs_Action = nullptr;
    // Every write to the modem and every line received this session, apart
    // from the log: clearing the log leaves it alone.
    const mero::Transcript& transcript() const { return m_transcript; }
    // "mero --transcript FILE": the transcript is also appended to path as it
    // grows. A file that cannot be opened or written is reported once, in an
    // error box as soon as the window is up and no action is under way; the
    // session goes on.
    void setTranscriptFile(const std::string& path);
    // Writes what the live transcript file still holds (a signal ends the program).
    void flushTranscript() { m_transcript.sync(); }
    // "Save Transcript As...": the whole transcript to a file of the user's choice.
    void SaveTranscriptAs_ActionClick();
    void portOpened(const std::string& device) override { m_transcript.setDevice(device); }

private:
    void buildLogMenu();
    void buildTranscript();
    void TranscriptFault_TimerTimer();
    // Declared before the transcript, which writes to it, so that it goes after it.
    std::unique_ptr<mero::TranscriptFile> m_transcriptFile;
    mero::Transcript m_transcript;
    mero::TranscriptFault m_transcriptFault; // of the live file, not yet shown
    QTimer* TranscriptFault_Timer = nullptr;
    QString m_transcriptFolder; // last chosen in the dialog; empty for the start folder
};
