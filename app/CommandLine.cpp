#include "CommandLine.h"

#include "SystemReason.h"
#include "VersionInfo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Exit code of a command line that the program does not take, as for the
// simulated modem.
constexpr int kUsageError = 2;

const char* const kDescription =
    "MERO (Vorn-AT-Console) configures and operates a Vorn message modem on a\n"
    "serial port. The port (COM1 to COM8, each bound to a device) and the speed\n"
    "are chosen in \"Options > RS232 Setup ...\" and kept per user in\n"
    "$XDG_CONFIG_HOME/Vorn/VornExtAt.conf (~/.config/Vorn/VornExtAt.conf).\n"
    "The window toolkit's own options (-platform, -style, ...) are taken too.\n"
    "See mero(1).";

void DescribeOptions(QCommandLineParser& parser)
{
    // Single-dash words are whole options, as the toolkit's own are.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    // The help answers before the window starts, so the toolkit's options are
    // named in the description rather than listed (and there is no --help-all).
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help.")));
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("transcript"),
        QStringLiteral("Appends the session's transcript (every line sent and received) to <file> as "
                       "it grows; created with mode 0600."),
        QStringLiteral("file")));
}

int Refuse(const QString& message)
{
    const QString program = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(program),
                 qPrintable(message), qPrintable(program));
    return kUsageError;
}

// Messages of the trial start are not for the user: the real start says
// what concerns the user.
void Unheard(QtMsgType, const QMessageLogContext&, const QString&) {}

// The arguments as the window toolkit leaves them once it has taken its own
// options and their values: the toolkit is started on a copy of them, on the
// offscreen platform, which needs no display, and ended again. A platform the
// user chose is the real start's, and so is what only that platform takes
// (the X11 options, such as -display); they stay in what is left.
QStringList WhatTheToolkitLeaves(int argc, char* argv[])
{
    std::vector<QByteArray> copy{QByteArray(argv[0]), "-platform", "offscreen"};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if ((argument == "-platform" || argument == "--platform") && i + 1 < argc)
            ++i; // taken by the real start, with its value
        else
            copy.emplace_back(argv[i]);
    }
    std::vector<char*> pointers;
    for (QByteArray& argument : copy)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int count = static_cast<int>(copy.size());
    const QtMessageHandler previous = qInstallMessageHandler(Unheard);
    QStringList left;
    {
        const QApplication trial(count, pointers.data());
        left = QCoreApplication::arguments();
    }
    qInstallMessageHandler(previous);
    return left;
}

// Writes an answer on standard output. One that cannot be written (a full
// disk) is told on standard error, and the program ends with 1.
int Answer(const QByteArray& text)
{
    const bool written = std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout) ==
                         static_cast<std::size_t>(text.size());
    if (written && std::fflush(stdout) == 0)
        return 0;
    const int error = errno;
    std::fprintf(stderr, "%s: the answer cannot be written to standard output: %s\n",
                 qPrintable(QCoreApplication::applicationName()), mero::SystemReason(error).c_str());
    return 1;
}

// The refusal of arguments that the parser was given, if any: an unknown
// option, or any argument beside the options.
std::optional<int> RefuseUntaken(const QCommandLineParser& parser, bool parsed)
{
    if (!parsed)
        return Refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return Refuse(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    return std::nullopt;
}

} // namespace

std::optional<int> AnswerCommandLine(int& argc, char* argv[])
{
    QCommandLineParser parser;
    DescribeOptions(parser);
    const bool parsed = parser.parse(WhatTheToolkitLeaves(argc, argv));
    const bool help = parser.isSet(QStringLiteral("help"));
    const bool version = parser.isSet(QStringLiteral("version"));
    // An option that neither this program nor the toolkit took here may be
    // one that only the platform of the real start takes: it is judged once
    // that has started (RefuseRemainingArguments). Anything else that is not
    // taken is refused now, without a display too.
    const bool refused = !help && !version && parser.unknownOptionNames().isEmpty() &&
                         (!parsed || !parser.positionalArguments().isEmpty());
    if (!help && !version && !refused)
        return std::nullopt;

    // A core application only, for the program's name in the answers.
    QCoreApplication core(argc, argv);
    if (refused)
        return RefuseUntaken(parser, parsed);
    if (help)
        return Answer(parser.helpText().toLocal8Bit());
    // The version is the one that the About box shows: the version record's.
    const std::optional<std::string> product = mero::VersionString(mero::ExeName(), "ProductVersion");
    if (!product) {
        std::fprintf(stderr, "%s: the program file holds no version record\n",
                     qPrintable(QCoreApplication::applicationName()));
        return 1;
    }
    return Answer(QCoreApplication::applicationName().toLocal8Bit() + ' ' +
                  QByteArray::fromStdString(*product) + '\n');
}

std::optional<int> RefuseRemainingArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    DescribeOptions(parser);
    const bool parsed = parser.parse(arguments);
    return RefuseUntaken(parser, parsed);
}

std::optional<QString> TranscriptFileOption(const QStringList& arguments)
{
    QCommandLineParser parser;
    DescribeOptions(parser);
    if (!parser.parse(arguments) || !parser.isSet(QStringLiteral("transcript")))
        return std::nullopt;
    return parser.value(QStringLiteral("transcript"));
}
