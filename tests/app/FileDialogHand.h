#pragma once

// The window's file dialogs, answered as a user answers them.

#include "ConsoleFixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>

#include <functional>
#include <vector>

// A file dialog as it showed itself.
struct SeenDialog
{
    QString name;
    QString title;
    QStringList filters;
    QString suffix;
    QString proposed;
    QString folder;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool confirmsOverwrite = true;
    bool native = true;
};

// Answers the file dialogs the window opens: types a name into the dialog and
// presses its Save or Open button, or (with no name) leaves it to the closer, which
// cancels. afterAccept runs once the dialog has taken the name, before the
// window goes on.
struct FileHand
{
    std::vector<SeenDialog> seen;
    QString folder;
    QString name;
    std::function<void()> afterAccept;

    FileHand(ModalCloser& closer, QString folderToUse = {}, QString nameToType = {})
        : folder(std::move(folderToUse)), name(std::move(nameToType))
    {
        closer.onSeen = [this](const SeenBox&) {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                answer(*dialog);
        };
    }

    void answer(QFileDialog& dialog)
    {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        seen.push_back({dialog.objectName(), dialog.windowTitle(), dialog.nameFilters(),
                        dialog.defaultSuffix(), edit->text(), dialog.directory().absolutePath(),
                        dialog.acceptMode(), dialog.fileMode(),
                        !dialog.testOption(QFileDialog::DontConfirmOverwrite),
                        !dialog.testOption(QFileDialog::DontUseNativeDialog)});
        if (name.isEmpty())
            return;
        dialog.setDirectory(folder);
        edit->setText(name);
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QPushButton* accept = buttons->button(
            dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
        QVERIFY(accept && accept->isEnabled());
        accept->click();
        if (afterAccept)
            afterAccept();
    }
};
