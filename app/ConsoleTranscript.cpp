// The log view's context menu: the view's own "Copy" and "Select All", then
// "Clear" as the button beside the log, and "Save Transcript As...". The
// transcript itself (its record, its text form, the files it is written to)
// lives in the link library; the window keeps one for its session, chooses
// the file and reports what failed.

#include "Console.h"

#include "ErrorBox.h"
#include "FileDialog.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kTranscriptTitle = QStringLiteral("Save Transcript");
const QStringList kTranscriptFilters = {QStringLiteral("Transcript (*.txt)"),
                                        QStringLiteral("All Files (*)")};
const QString kTranscriptSuffix = QStringLiteral("txt");
// How soon a failed live file is reported once the window is free again.
constexpr int kFaultRetryMs = 100;

QString FromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

} // namespace

void TForm1::buildLogMenu()
{
    LogClear_Action = new QAction(QStringLiteral("Clear"), this);
    LogClear_Action->setObjectName(QStringLiteral("LogClear_Action"));
    connect(LogClear_Action, &QAction::triggered, this,
            [this] { RunHandler([this] { SpeedButton1Click(); }); });
    SaveTranscriptAs_Action = new QAction(QStringLiteral("Save Transcript As..."), this);
    SaveTranscriptAs_Action->setObjectName(QStringLiteral("SaveTranscriptAs_Action"));
    connect(SaveTranscriptAs_Action, &QAction::triggered, this,
            [this] { RunHandler([this] { SaveTranscriptAs_ActionClick(); }); });
    Response_Memo->setContextEntries({LogClear_Action, SaveTranscriptAs_Action});
}

void TForm1::buildTranscript()
{
    // From the first byte on: the port opens with the first probe.
    m_link.setTranscript(&m_transcript);
    TranscriptFault_Timer = new QTimer(this);
    TranscriptFault_Timer->setObjectName(QStringLiteral("TranscriptFault_Timer"));
    TranscriptFault_Timer->setSingleShot(true);
    connect(TranscriptFault_Timer, &QTimer::timeout, this, [this] { TranscriptFault_TimerTimer(); });
}

void TForm1::setTranscriptFile(const std::string& path)
{
    m_transcript.setLiveFile(nullptr);
    // A failure comes from the file's own thread, perhaps in the middle of an
    // exchange: it is shown once the window is its own again.
    m_transcriptFile =
        std::make_unique<mero::TranscriptFile>(path, [this](const mero::TranscriptFault& fault) {
            QMetaObject::invokeMethod(
                this,
                [this, fault] {
                    m_transcriptFault = fault;
                    TranscriptFault_Timer->start(0);
                },
                Qt::QueuedConnection);
        });
    m_transcript.setLiveFile(m_transcriptFile.get());
}

void TForm1::TranscriptFault_TimerTimer()
{
    if (!m_transcriptFault.failed())
        return;
    // Not over an action's own boxes, nor before the window shows.
    if (m_handlerDepth > 0 || QApplication::activeModalWidget() != nullptr || !isVisible()) {
        TranscriptFault_Timer->start(kFaultRetryMs);
        return;
    }
    const mero::TranscriptFault fault = m_transcriptFault;
    m_transcriptFault = {};
    ShowErrorBox(this, ApplicationTitle(), FromLocal(fault.text), FromLocal(fault.reason));
}

void TForm1::SaveTranscriptAs_ActionClick()
{
    QFileDialog dialog(this, kTranscriptTitle);
    dialog.setObjectName(QStringLiteral("SaveTranscriptDialog"));
    PrepareFileDialog(dialog, this);
    // An existing file is replaced only once the dialog has asked.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(kTranscriptFilters);
    dialog.setDefaultSuffix(kTranscriptSuffix);
    dialog.setDirectory(m_transcriptFolder.isEmpty() ? QDir::currentPath() : m_transcriptFolder);
    // A new name each time, so that one save does not stand in for another.
    dialog.selectFile(QStringLiteral("VornTranscript-%1.%2")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                               kTranscriptSuffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    m_transcriptFolder = QFileInfo(path).absolutePath();
    const mero::TranscriptFault fault =
        mero::SaveTranscript(m_transcript, QFile::encodeName(path).toStdString());
    if (fault.failed())
        ShowErrorBox(this, ApplicationTitle(), FromLocal(fault.text), FromLocal(fault.reason));
}
