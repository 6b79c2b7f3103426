#include "Console.h"

#include "BlockStock.h"

#include "ConsoleLayout.h"
#include "ErrorBox.h"
#include "Infodlg.h"
#include "IntegerSpinEdit.h"
#include "LinkConstants.h"
#include "MessageMemo.h"
#include "PageControl.h"
#include "SerialSettingsDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>

// The pictures live in the window's library; a static library's resources are
// registered by hand.
static void RegisterWindowResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

constexpr int kSmsMessageLimit = 160;
// After a pass that found bytes, the next pass follows as soon as the window
// has had its turn, and passes go on every millisecond for this many empty
// ones before Timer1 takes over again: a terminal holds only some kilobytes,
// so a flood waiting for the next tick would drain at a few hundred KB/s.
constexpr int kDrainGracePasses = 10;

} // namespace

QString ApplicationTitle()
{
    return QStringLiteral("MERO   Vorn-AT-Console");
}

TForm1::TForm1(std::unique_ptr<mero::SerialPort> port, QWidget* parent)
    : QMainWindow(parent), m_port(std::move(port)), m_link(*m_port, *this), m_probe(m_link, *this, m_model)
{
    RegisterWindowResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ApplicationTitle());
    buildWindow();
    bindParameters();
    collectCommandControls();
    modelToControls();
    Response_Memo->setLog(&m_link.log());
    m_link.log().setObserver(this);
    // A modem may flood the window at any moment.
    m_link.log().setFloodReady(true);
    m_transcript.setFloodReady(true);
    m_link.setProgressHost(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(mero::kReaderIntervalMs);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setSingleShot(true);
    Timer2->setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
    Timer2->setInterval(mero::kStartupProbeDelayMs);
    DrainTimer = new QTimer(this);
    DrainTimer->setSingleShot(true);
    DrainTimer->setTimerType(Qt::PreciseTimer);

    connectHandlers();
    buildLinkState();
    buildReaderWatch();
    watchMenus();
    buildLogMenu();
    buildTranscript();
    FormCreate();
    Timer1->start();
    Timer2->start();
}

TForm1::~TForm1()
{
    // FormDestroy: the port is closed with the window.
    Timer1->stop();
    Timer2->stop();
    DrainTimer->stop();
    // The widgets go after this body; their last focus changes and events are no concern of the form.
    disconnect(m_focusConnection);
    disconnect(MsgID_RxSpinEdit, nullptr, this, nullptr);
    TabSheet_EMail->removeEventFilter(this);
    TransMode_TabSheet->removeEventFilter(this);
    File1->removeEventFilter(this);
    Options1->removeEventFilter(this);
    removeEventFilter(this);
    m_link.log().setObserver(nullptr);
    m_link.setProgressHost(nullptr);
    m_link.setTranscript(nullptr); // a member that goes before the link
    // The live file's last lines are written while what a failure reaches still stands.
    m_transcript.setLiveFile(nullptr);
    m_transcriptFile.reset();
    if (m_cursorSet)
        QApplication::restoreOverrideCursor();
    try {
        m_link.ClosePort();
    } catch (const std::exception&) {
        // Nothing is left to tell the user.
    }
    stopWatchingReadiness();
}

void TForm1::FormCreate()
{
    SuppressClicks = false;
    m_recipientGuard = false;
    m_submission.AbortAtPrompt = false;
    PageControl1->hide();
    Panel2->hide();
    Splitter1->hide();
    m_link.LoadLinkSettings();
}

void TForm1::connectHandlers()
{
    // A check box repaints itself only once its click has been handled; a
    // handler that starts an exchange would leave the old state on screen
    // while the exchange blocks. Ask for the repaint first, so the waits paint
    // the new state.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QAbstractButton::toggled, box, [box] { box->update(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    connect(DrainTimer, &QTimer::timeout, this, [this] { Timer1Timer(); });

    connect(Exit1, &QAction::triggered, this, [this] { RunHandler([this] { Exit1Click(); }); });
    connect(Help1, &QAction::triggered, this, [this] { RunHandler([this] { Help1Click(); }); });
    connect(Reset1, &QAction::triggered, this, [this] { RunHandler([this] { m_probe.Reset1Click(); }); });
    connect(Setup1, &QAction::triggered, this, [this] { RunHandler([this] { m_probe.Setup1Click(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { RunHandler([this] { SpeedButton1Click(); }); });
    // The box's click event fires for every change of its state; SetCheckBox's
    // changes are told apart by SuppressClicks.
    connect(Offline_CBox, &QCheckBox::toggled, this,
            [this](bool ticked) { RunHandler([this, ticked] { Offline_CBoxClick(ticked); }); });
    connect(SMS_To_Edit, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { SMS_To_EditChange(); }); });

    PageControl1->setUserChangeHandler(
        [this](int index) { RunHandler([this, index] { userSelectsPage(index); }); });
    TabSheet_EMail->installEventFilter(this);
    TransMode_TabSheet->installEventFilter(this);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget* old, QWidget* now) { focusChanged(old, now); });
    connectFileHandlers();
    connectOperationHandlers();
    connectSubmissionHandlers();
}

void TForm1::RunHandler(const std::function<void()>& action)
{
    // However the handler ends, the outermost one hands the window back to
    // the user without what was pressed while it waited.
    struct Depth
    {
        TForm1& form;
        explicit Depth(TForm1& f) : form(f)
        {
            if (form.m_handlerDepth++ == 0)
                form.paintOverClosedMenu();
        }
        ~Depth()
        {
            if (--form.m_handlerDepth == 0)
                form.takeInputAgain();
        }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth(*this);
    try {
        action();
    } catch (const mero::SerialError& error) {
        progressMakesWay();
        // The default report of an error that no operation handles: its text in
        // an error box; the program goes on.
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), QString::fromLocal8Bit(error.what()),
                        QMessageBox::Ok, this);
        if (!error.reason().empty())
            box.setInformativeText(QString::fromLocal8Bit(error.reason().c_str()));
        box.exec();
    } catch (const std::exception& error) {
        progressMakesWay();
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), QString::fromLocal8Bit(error.what()),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

// --- the model and the controls ---

void TForm1::modelToControls()
{
    m_binding.modelToControls(m_model, [this](QCheckBox* box, bool on) { SetCheckBox(box, on); });
}

void TForm1::controlsToModel()
{
    m_binding.controlsToModel(m_model);
}

void TForm1::SetCheckBox(QCheckBox* box, bool on)
{
    const bool outer = SuppressClicks;
    SuppressClicks = true;
    box->setChecked(on);
    SuppressClicks = outer;
}

void TForm1::focusOwnControl(QWidget* control)
{
    if (control->isVisible() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus)
        control->setFocus(Qt::OtherFocusReason);
}

// --- handlers ---

void TForm1::Exit1Click()
{
    close();
}

void TForm1::Help1Click()
{
    if (!m_aboutBox)
        m_aboutBox = new TAboutBox(this);
    m_aboutBox->exec();
}

void TForm1::SpeedButton1Click()
{
    m_link.log().clear();
    // The user clears the log to have its memory back: the blocks kept ready
    // for a flood go too.
    mero::blocks::ReleaseReady();
}

void TForm1::Timer1Timer()
{
    // In a progress box's turn the wait that gave it runs the passes itself.
    if (m_link.Waiting())
        return;
    resumeReadinessWatch();
    // One budget for the turn, however many passes follow a flood in it.
    const auto until = mero::LinkClock::now() + mero::kReaderPassTime;
    RunHandler([this, until] { m_link.Timer1Timer(until); });
    followFlood(until);
    showUnfinishedLine();
    if (m_link.LastPassBytes() > 0)
        m_drainGrace = kDrainGracePasses;
    else if (m_drainGrace > 0)
        --m_drainGrace;
    // A watched port runs the next pass itself as soon as bytes wait, but
    // after a turn that ended on its budget the drain timer runs the next.
    restWatchAfterFullTurn();
    if ((!watchingReadiness() || m_readinessPaused) && (m_link.ReaderBacklog() || m_drainGrace > 0))
        DrainTimer->start(m_link.LastPassBytes() > 0 ? 0 : 1);
}

void TForm1::showUnfinishedLine()
{
    const std::string& partial = m_link.PartialLine();
    const std::string& prefix = m_link.LinePrefix();
    if (prefix.empty())
        Response_Memo->setUnfinishedLine(partial); // no copy of a line that may be 64 KiB
    else
        Response_Memo->setUnfinishedLine(prefix + partial);
}

void TForm1::Timer2Timer()
{
    // A modal box of an operation under way lets timers run: the probe waits
    // until the operation has ended.
    if (m_link.InOperation()) {
        Timer2->start(mero::kRepeatProbeDelayMs);
        return;
    }
    Timer2->stop();
    RunHandler([this] { m_probe.Timer2Timer(); });
}

void TForm1::Offline_CBoxClick(bool ticked)
{
    if (SuppressClicks)
        return;
    focusOwnControl(Offline_CBox);
    m_probe.Offline_CBoxClick(ticked);
}

bool TForm1::PageControl1Changing() const
{
    // "off&line" holds the user on the Misc page until the link is back.
    return !(PageControl1->currentWidget() == Misc_TabSheet && Offline_CBox->isChecked());
}

void TForm1::PageControl1Change()
{
    // An SMS carries no subject and at most 160 characters.
    const bool sms = PageControl1->currentWidget() == TabSheet_SMS;
    Subject_Edit->setEnabled(!sms);
    Label15->setEnabled(!sms);
    Message_Memo->setMaxLength(sms ? kSmsMessageLimit : 0);
}

void TForm1::userSelectsPage(int index)
{
    if (!PageControl1Changing())
        return;
    PageControl1->setCurrentIndex(index);
    PageControl1Change();
}

void TForm1::TransMode_TabSheetEnter()
{
    m_binding.controlsToModel(m_model, TransMode_TabSheet);
    mero::ApplyTransModeDefaults(m_model.TransMode);
    m_binding.modelToControls(
        m_model, [this](QCheckBox* box, bool on) { SetCheckBox(box, on); }, TransMode_TabSheet);
}

void TForm1::TabSheet_EMailShow()
{
    m_binding.controlsToModel(m_model, TabSheet_POP3);
    const bool available = mero::PbSAvailable(m_model.Pop3);
    ChBxEMail_PbS->setEnabled(available);
    if (!available) {
        SetCheckBox(ChBxEMail_PbS, false);
        m_model.EMail.PbS = false;
    }
}

void TForm1::SMS_To_EditChange()
{
    if (m_recipientGuard)
        return;
    const QString text = SMS_To_Edit->text();
    // The caret keeps its place among the digits: a refused character leaves it
    // where it stood before that character, so the next digit lands where the
    // user typed it.
    const int caret =
        static_cast<int>(mero::DigitsOnly(FromQt(text.left(SMS_To_Edit->cursorPosition()))).size());
    m_recipientGuard = true;
    const QString digits = ToQt(mero::DigitsOnly(FromQt(text)));
    if (text != digits)
        SMS_To_Edit->setText(digits);
    SMS_To_Edit->setCursorPosition(caret);
    m_recipientGuard = false;
}

void TForm1::ShowWorkingArea()
{
    const bool first = !PageControl1->isVisibleTo(this);
    Image1->hide();
    Lb_StartMsg->hide();
    Splitter1->show();
    PageControl1->show();
    Panel2->show();
    if (first)
        Splitter1->setSizes(
            {kPageControlWidth, Panel1->width() - kPageControlWidth - Splitter1->handleWidth()});
}

// --- LinkHost ---

void TForm1::showError(const std::string& text, const std::string& detail)
{
    // The toolkit's error dialog: its own (German) title and a single OK button.
    progressMakesWay();
    // The detail (a device path, the system's reason, a hint) stands in a
    // paragraph of its own, each of its lines whole as far as the screen allows.
    ShowErrorBox(this, QStringLiteral("Fehler"), ToQt(text), QString::fromLocal8Bit(detail.c_str()));
}

bool TForm1::offerGatewayLoan(const std::string& text, const std::string& detail)
{
    progressMakesWay();
    return ShowErrorBox(this, QStringLiteral("Fehler"), ToQt(text), QString::fromLocal8Bit(detail.c_str()),
                        QStringLiteral("Borrow from the gateway"));
}

void TForm1::setCommandControlsEnabled(bool commandControls, bool menus)
{
    // Every pass after an "OK" or "ERROR" repeats the call: the controls
    // already show what it asks for.
    const int shown = (commandControls ? 1 : 0) | (menus ? 2 : 0);
    if (shown == m_commandControlsShown)
        return;
    m_commandControlsShown = shown;
    for (QWidget* control : m_commandControls)
        control->setEnabled(commandControls);
    Reset1->setEnabled(menus);
    StoreAll->setEnabled(menus);
    Command1->setEnabled(menus);
}

void TForm1::selectMiscPage()
{
    PageControl1->setCurrentWidget(Misc_TabSheet);
}

void TForm1::repaintWhileWaiting()
{
    // An exchange blocks the event loop. Paint what has changed (the lines
    // received so far, a box the user has just ticked) by delivering only the
    // window's own pending update requests: no input is handled and no timer
    // runs meanwhile.
    // While the progress box shows, the log keeps to its own slower pace:
    // the box's turns run its timer.
    m_waitedSinceInput = true;
    showUnfinishedLine();
    if (!m_progressWanted)
        Response_Memo->sync();
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

// --- the log view ---

void TForm1::cleared()
{
    Response_Memo->logCleared();
    Label1->setText(QStringLiteral("Log:"));
}

void TForm1::trimmed(std::size_t count)
{
    // The oldest lines gave way to the log's bound: say so rather than let them
    // vanish unnoticed.
    Response_Memo->oldestRemoved(count);
    Label1->setText(QStringLiteral("Log: (%1 earlier lines dropped)").arg(m_link.log().droppedLines()));
}

// --- ProbeHost ---

void TForm1::setStartMessage(const std::string& text)
{
    Lb_StartMsg->setText(ToQt(text));
    // The label is 200 pixels wide where its font allows; a wider font widens it
    // about its centre, so the whole message shows.
    const int width =
        std::max(kStartMessageWidth, Lb_StartMsg->fontMetrics().horizontalAdvance(Lb_StartMsg->text()) + 8);
    Lb_StartMsg->setGeometry((Panel1->width() - width) / 2, Lb_StartMsg->y(), width, Lb_StartMsg->height());
    // The probe blocks the thread next; the label must show its text now.
    Lb_StartMsg->repaint();
}

void TForm1::selectAllPage()
{
    PageControl1->setCurrentWidget(TabSheet_ALL);
}

void TForm1::runSettingsDialog()
{
    TSerialFrm dialog(m_link.settings(), m_link.lineSettings(), this);
    dialog.exec();
}

void TForm1::armProbeTimer(int ms)
{
    Timer2->start(ms);
}

// --- window events ---

void TForm1::closeEvent(QCloseEvent* event)
{
    // FormClose: port and speed are kept for the next start.
    RunHandler([this] { m_link.SaveLinkSettings(); });
    event->accept();
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked && watched == this)
        takeInputAgain(); // a modal box takes input now
    else if (event->type() == QEvent::Hide && qobject_cast<QMenu*>(watched))
        m_menuClosed = true;
    if (event->type() == QEvent::Show) {
        if (watched == TabSheet_EMail)
            RunHandler([this] { TabSheet_EMailShow(); });
        else if (watched == TransMode_TabSheet)
            RunHandler([this] { TransMode_TabSheetEnter(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::focusChanged(QWidget* old, QWidget* now)
{
    // The TransMode page is entered when the focus comes into it from outside.
    auto inside = [this](const QWidget* w) { return w && TransMode_TabSheet->isAncestorOf(w); };
    if (inside(now) && !inside(old))
        RunHandler([this] { TransMode_TabSheetEnter(); });
}
