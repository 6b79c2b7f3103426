#pragma once

// The serial lock folder of a test program: a folder of its own in the
// temporary folder (which ctest points into the build tree), set as the test
// program starts, so that opening a pseudo-terminal never writes a lock file
// into the system's lock folder.

#include "PosixSerialPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

inline QString ScratchLockFolder()
{
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/lock-XXXXXX"));
    return folder.path();
}

inline void UseScratchLockFolder()
{
    mero::PosixSerialPort::setLockDirectory(ScratchLockFolder().toStdString());
}

namespace {
void SetScratchLockFolderAtStart()
{
    UseScratchLockFolder();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(SetScratchLockFolderAtStart)
