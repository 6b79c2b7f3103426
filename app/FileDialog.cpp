#include "FileDialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace {

// The file dialogs' first size, in average characters and lines of their font.
constexpr int kDialogWidthChars = 120;
constexpr int kDialogHeightLines = 30;

} // namespace

void PrepareFileDialog(QFileDialog& dialog, const QWidget* window)
{
    // Not the desktop's own dialog: the same dialog everywhere, and one that
    // tests can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QFontMetrics metrics = dialog.fontMetrics();
    QSize room(metrics.averageCharWidth() * kDialogWidthChars, metrics.height() * kDialogHeightLines);
    if (const QScreen* screen = window != nullptr ? window->screen() : nullptr)
        room = room.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(dialog.sizeHint().expandedTo(room));
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Once a folder is read: size, type and date as wide as what they
        // show, the name as wide as what they leave. All stay the user's to drag.
        auto fit = [view] {
            QHeaderView* header = view->header();
            int others = 0;
            for (int column = 1; column < header->count(); ++column) {
                view->resizeColumnToContents(column);
                others += header->sectionSize(column);
            }
            header->resizeSection(0, std::max(header->sectionSize(0), view->viewport()->width() - others));
        };
        if (auto* files = dialog.findChild<QFileSystemModel*>())
            QObject::connect(files, &QFileSystemModel::directoryLoaded, view, fit);
    }
}
