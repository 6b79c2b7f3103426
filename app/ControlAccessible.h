#pragma once

// Names for assistive technology. A control beside or under a caption says
// that caption as its name, so that a screen reader announces "Redial Attempts,
// 3" and not the bare "3". The toolkit names most controls from their buddy
// label or their accessible name; its drop-down lists on this platform name
// themselves by their current item instead, so lists that are given a name get
// an interface that says it.

#include <QString>

class QWidget;

// caption as a screen reader says it: the accelerator's "&" taken out
// ("&&" stays a single "&"), the text otherwise as the user sees it.
QString SpokenCaption(const QString& caption);

// Gives widget the spoken form of caption as its accessible name.
void NameForReaders(QWidget* widget, const QString& caption);

// Registers the lists' interface with the toolkit; the window calls it first.
void InstallControlAccessibility();
