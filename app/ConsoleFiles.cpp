// "Save As..." and "Load From...": the two file dialogs and their handlers. The
// file format and what a save or load does to the log, the model and the modem
// live in the parameter-set library; the window chooses the file and shows the
// model afterwards.

#include "Console.h"

#include "ErrorBox.h"
#include "FileDialog.h"
#include "ParameterSetFile.h"
#include "ParameterSetTransfer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <functional>

namespace {

const QString kSaveTitle = QStringLiteral("Save VornAt Parameter Set ");
const QString kLoadTitle = QStringLiteral("Load VornAt Parameter Set ");
const QString kFilter = QStringLiteral("Parameter Set (*.vnm)");
const QString kDefaultSuffix = QStringLiteral("vnm");
// Proposed by each dialog until a name was chosen in it.
const QString kProposedName = QStringLiteral("VornMsgConfig");

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Runs a save or load on the model with the controls copied in first, so that
// a file that cannot be read leaves both as they were, and shows the model
// afterwards, also when the operation ends in an error: a port that fails
// during a load's setters leaves the file's values in the model, and the
// controls must show them, or the next handler would read the old values back.
void RunOnModel(TForm1& form, const std::function<void()>& operation)
{
    form.controlsToModel();
    try {
        operation();
    } catch (...) {
        form.modelToControls();
        throw;
    }
    form.modelToControls();
}

// A save or load that failed: the file layer's message, the file's name on a
// line of its own, whole, and the reason beneath it.
void ShowFileError(TForm1& form, bool save, const mero::ParameterSetFileError& error)
{
    const QString path = QStringLiteral("\"%1\"").arg(QFile::decodeName(error.path().c_str()));
    if (dynamic_cast<const mero::NotAParameterSetError*>(&error)) {
        ShowErrorBox(&form, ApplicationTitle(), path + QStringLiteral(" is not a parameter set."),
                     QStringLiteral("None of its lines is a setting or a group of one.\nNothing was changed, "
                                    "and nothing was sent to the modem."));
        return;
    }
    const QString lead = save ? QStringLiteral("Cannot save the parameter set to")
                              : QStringLiteral("Cannot load the parameter set from");
    ShowErrorBox(&form, ApplicationTitle(),
                 lead + QLatin1Char('\n') + path + QStringLiteral(":\n") +
                     QString::fromLocal8Bit(error.reason().c_str()),
                 {});
}

} // namespace

void TForm1::connectFileHandlers()
{
    connect(SaveParameterAs1, &QAction::triggered, this,
            [this] { RunHandler([this] { SaveParameterAs1Click(); }); });
    connect(LoadParametersFrom1, &QAction::triggered, this,
            [this] { RunHandler([this] { LoadParametersFrom1Click(); }); });
}

QString TForm1::runParameterSetDialog(bool save, QString& lastChosen)
{
    QFileDialog dialog(this, save ? kSaveTitle : kLoadTitle);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
    PrepareFileDialog(dialog, this);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving replaces a file of the chosen name without asking; loading takes
    // only a file that exists.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, save);
    dialog.setNameFilter(kFilter);
    dialog.setDefaultSuffix(kDefaultSuffix);
    if (lastChosen.isEmpty()) {
        // The folder the console was started from, not one the toolkit
        // remembers from another program's dialog.
        dialog.setDirectory(QDir::currentPath());
        dialog.selectFile(kProposedName);
    } else {
        const QFileInfo last(lastChosen);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    lastChosen = dialog.selectedFiles().constFirst();
    return lastChosen;
}

void TForm1::SaveParameterAs1Click()
{
    const QString path = runParameterSetDialog(true, m_saveDialogPath);
    if (path.isEmpty())
        return;
    // The builders store their defaults into the model: the window shows what
    // the file holds, or would have held when the write failed.
    try {
        RunOnModel(*this, [this, &path] { mero::SaveParameterSet(m_link, m_model, LocalPath(path)); });
    } catch (const mero::ParameterSetFileError& error) {
        ShowFileError(*this, true, error);
    }
}

void TForm1::LoadParametersFrom1Click()
{
    const QString path = runParameterSetDialog(false, m_openDialogPath);
    if (path.isEmpty())
        return;
    try {
        RunOnModel(*this, [this, &path] { mero::LoadParameterSet(m_link, m_model, LocalPath(path)); });
    } catch (const mero::ParameterSetFileError& error) {
        ShowFileError(*this, false, error);
    }
}
