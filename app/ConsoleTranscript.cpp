// The log view's context menu: the view's own "Copy" and "Select All", then
// "Clear" as the button beside the log.

#include "Console.h"

#include <QAction>

void TForm1::buildLogMenu()
{
    LogClear_Action = new QAction(QStringLiteral("Clear"), this);
    LogClear_Action->setObjectName(QStringLiteral("LogClear_Action"));
    connect(LogClear_Action, &QAction::triggered, this,
            [this] { RunHandler([this] { SpeedButton1Click(); }); });
    Response_Memo->setContextEntries({LogClear_Action});
}
