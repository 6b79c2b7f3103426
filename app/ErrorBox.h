#pragma once

// The toolkit's error box for texts that carry device paths, file names and
// the system's reasons: each line stays whole, so that a path or a reason reads
// at a glance, and the box widens to its longest line. Only a line wider than
// the screen allows is folded, at its blanks and after the "/" of a path, or
// anywhere in a word longer than that, so that nothing is cut off.

#include <QString>

class QFontMetrics;
class QWidget;

// Shows the box (kind error, a single OK button) modally and returns when the
// user has closed it; detail is the secondary text, possibly empty. With
// offer, the box has a button of that caption beside OK; returns whether the
// user chose it.
bool ShowErrorBox(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                  const QString& offer = QString());

// text with each line that is wider than width pixels in metrics folded.
QString FoldLines(const QString& text, const QFontMetrics& metrics, int width);
