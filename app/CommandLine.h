#pragma once

// The console's command line. Its own options are --help and --version, which
// answer on the terminal, and --transcript FILE; the window toolkit takes its
// own options (-platform, -style, -reverse, ...); anything else is refused.

#include <QString>
#include <QStringList>

#include <optional>

// Answers --help and --version, and refuses an unknown option or any further
// argument beside the toolkit's options, before the window toolkit starts, so
// that all of it works without a display. Returns the exit code when the
// program ends there.
std::optional<int> AnswerCommandLine(int& argc, char* argv[]);

// Refuses what is left once the toolkit has taken its own options (the
// application's arguments): an unknown option or any further argument, such
// as an option of another window system, is reported on standard error.
// Returns the exit code when the program ends there.
std::optional<int> RefuseRemainingArguments(const QStringList& arguments);

// The file that --transcript names in the application's arguments (the last
// one, where it is given more than once); none without the option.
std::optional<QString> TranscriptFileOption(const QStringList& arguments);
