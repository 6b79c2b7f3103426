// Program start: the command line (--help, --version, --transcript), the
// toolkit with its German texts, the main window (which carries the program's
// title), the hidden Set Time dialog and About box, then the event loop until
// the main window is closed.

#include "CommandLine.h"
#include "Console.h"
#include "Infodlg.h"
#include "SetTime.h"
#include "SignalExit.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    if (const std::optional<int> answered = AnswerCommandLine(argc, argv))
        return *answered;
    QApplication app(argc, argv);
    // SIGTERM, SIGINT, SIGHUP end any wait, then as "Exit"; taken from here
    // on, so that none kills the program while a box waits for the user.
    SignalExit exitOnSignal;
    if (const std::optional<int> refused = RefuseRemainingArguments(QApplication::arguments()))
        return *refused;
    const std::optional<QString> transcriptFile = TranscriptFileOption(QApplication::arguments());
    // Ties the windows to the installed desktop entry (its name and icon).
    QGuiApplication::setDesktopFileName(QStringLiteral(MERO_APP_ID));

    // The toolkit's own texts (standard buttons, file dialogs) are German.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);

    TForm1 Form1;
    if (transcriptFile) // before the first probe opens the port
        Form1.setTranscriptFile(QFile::encodeName(*transcriptFile).toStdString());
    TSetTimeForm SetTimeForm(ApplicationTitle(), &Form1);
    Form1.setSetTimeForm(&SetTimeForm);
    TAboutBox AboutBox(&Form1);
    Form1.setAboutBox(&AboutBox);
    exitOnSignal.watch(Form1);
    if (exitOnSignal.exiting())
        return 0; // a signal while the window was made: it is not shown

    Form1.show();
    return QApplication::exec();
}
