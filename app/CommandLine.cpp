#include "CommandLine.h"

#include "VersionInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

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
}

int Refuse(const QString& message)
{
    const QString program = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(program),
                 qPrintable(message), qPrintable(program));
    return kUsageError;
}

} // namespace

std::optional<int> AnswerCommandLine(int& argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    DescribeOptions(parser);
    // The toolkit's options are still among the arguments here, so a failed
    // parse says nothing yet; RefuseRemainingArguments judges what is left.
    parser.parse(arguments);
    const bool help = parser.isSet(QStringLiteral("help"));
    const bool version = parser.isSet(QStringLiteral("version"));
    if (!help && !version)
        return std::nullopt;

    // A core application only, for the program's name in the answers.
    QCoreApplication core(argc, argv);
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
    if (!parser.parse(arguments))
        return Refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return Refuse(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    return std::nullopt;
}
