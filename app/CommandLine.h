#pragma once

// The console's command line. Its own options are --help and --version, which
// answer on the terminal, and --transcript FILE; the window toolkit takes its
// own options (-platform, -style, -reverse, ...); anything else is refused.

#include <QString>
#include <QStringList>

#include <optional>

// Answers --help and --version, and refuses an argument that neither the
// program nor the window toolkit takes (a stray word, --transcript without
// its file), before the window starts and without a display. What the
// toolkit takes is found by the toolkit's own parser, started on a copy of
// the arguments on its offscreen platform. An unknown option is left to
// RefuseRemainingArguments: the platform of the real start may take it. An
// answer that cannot be written (a full disk) is told on standard error and
// ends the program with 1. Returns the exit code when the program ends there.
std::optional<int> AnswerCommandLine(int& argc, char* argv[]);

// Refuses what is left once the toolkit has taken its own options (the
// application's arguments): an unknown option or any further argument, such
// as an option of another window system, is reported on standard error.
// Returns the exit code when the program ends there.
std::optional<int> RefuseRemainingArguments(const QStringList& arguments);

// The file that --transcript names in the application's arguments (the last
// one, where it is given more than once); none without the option.
std::optional<QString> TranscriptFileOption(const QStringList& arguments);
