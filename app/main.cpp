// Program start: the toolkit with its German texts, the main window (which
// carries the program's title), the hidden About box, then the event loop until
// the main window is closed.

#include "Console.h"
#include "Infodlg.h"
#include "SignalExit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    // The toolkit's own texts (standard buttons, file dialogs) are German.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);

    TForm1 Form1;
    TAboutBox AboutBox(&Form1);
    Form1.setAboutBox(&AboutBox);
    const SignalExit exitOnSignal(Form1); // SIGTERM, SIGINT, SIGHUP as "Exit"

    Form1.show();
    return QApplication::exec();
}
