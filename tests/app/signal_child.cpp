// The console's window with the program's signal handling, as the program
// starts them, for tst_signalexit to run as a child process and end by a
// signal. Its one argument is the serial lock folder to use.

#include "Console.h"
#include "PosixSerialPort.h"
#include "SignalExit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    SignalExit exitOnSignal;
    mero::PosixSerialPort::setLockDirectory(argv[1]);
    TForm1 Form1;
    exitOnSignal.watch(Form1);
    if (exitOnSignal.exiting())
        return 0;
    Form1.show();
    return QApplication::exec();
}
