#pragma once

// What every file dialog of the console shares: the toolkit's own dialog (the
// same everywhere, with the toolkit's German texts, and one that tests can
// drive), opened wide enough for every column of its file list.

class QFileDialog;
class QWidget;

// Makes dialog the toolkit's own and gives it room for every column of its
// file list (name, size, type, date), which the toolkit's first size cuts off,
// within the screen of window.
void PrepareFileDialog(QFileDialog& dialog, const QWidget* window);
