#include "CommandLine.h"

#include "VersionInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string_view>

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
    // The help answers before the toolkit starts, so the toolkit's options are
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

// The window toolkit's own options (Qt 6), which it takes with one dash or two
// and removes from the arguments: those followed by a value, those that stand
// alone, and those that may carry their value after "=" ("-style=fusion").
// Some belong to one window system (-display, -geometry, -nograb ... to X11):
// on another, the toolkit leaves them in place and RefuseRemainingArguments
// refuses them.
constexpr std::string_view kToolkitOptionsWithValue =
    "platform platformpluginpath platformtheme plugin qwindowgeometry qwindowicon qwindowtitle session "
    "qmljsdebugger style stylesheet display geometry icon title name visual";
constexpr std::string_view kToolkitFlags = "reverse testability widgetcount qdevel qdebug nograb dograb";
constexpr std::string_view kToolkitOptionsWithJoinedValue = "style stylesheet qmljsdebugger";

// Whether name is one of the space-separated names.
bool IsOneOf(const QString& name, std::string_view names)
{
    while (!names.empty()) {
        const std::size_t end = std::min(names.find(' '), names.size());
        if (name == QLatin1String(names.data(), qsizetype(end)))
            return true;
        names.remove_prefix(std::min(end + 1, names.size()));
    }
    return false;
}

// The arguments without the toolkit's options and their values, as the
// toolkit will leave them; anything else stays in its place, an option that
// lacks its value too.
QStringList WithoutToolkitOptions(const QStringList& arguments)
{
    QStringList left;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            left.append(argument);
            continue;
        }
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (IsOneOf(name, kToolkitOptionsWithValue) && i + 1 < arguments.size())
            ++i; // its value, also when it looks like an option
        else if (!IsOneOf(name, kToolkitFlags) &&
                 !(name.contains(QLatin1Char('=')) &&
                   IsOneOf(name.section(QLatin1Char('='), 0, 0), kToolkitOptionsWithJoinedValue)))
            left.append(argument);
    }
    return left;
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
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    DescribeOptions(parser);
    // Judged without the toolkit's options, so that what the program does not
    // take is refused before the toolkit would need a display.
    const bool parsed = parser.parse(WithoutToolkitOptions(arguments));
    const bool help = parsed && parser.isSet(QStringLiteral("help"));
    const bool version = parsed && parser.isSet(QStringLiteral("version"));
    const bool refused = !help && !version && (!parsed || !parser.positionalArguments().isEmpty());
    if (!help && !version && !refused)
        return std::nullopt;

    // A core application only, for the program's name in the answers.
    QCoreApplication core(argc, argv);
    if (refused)
        return RefuseUntaken(parser, parsed);
    if (help) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    // The version is the one that the About box shows: the version record's.
    const std::optional<std::string> product = mero::VersionString(mero::ExeName(), "ProductVersion");
    if (!product) {
        std::fprintf(stderr, "%s: the program file holds no version record\n",
                     qPrintable(QCoreApplication::applicationName()));
        return 1;
    }
    std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), product->c_str());
    return 0;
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
