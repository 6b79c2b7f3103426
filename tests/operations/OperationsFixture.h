#pragma once

// A modem link on a real pseudo-terminal with the simulated modem at the other
// end, switched to the extended command set, and a host that records what the
// link asks of the window. What the modem received is the wire as the tests
// see it.

#include "LinkFixture.h"

#include <QStringList>

#include <functional>

// The link host, noting what the modem had received when an error was shown;
// onRepaint runs as each pacing wait begins and while a wait lasts.
struct NotingHost : RecordingHost
{
    std::function<void()> onError;
    std::function<void()> onRepaint;
    void showError(const std::string& text, const std::string& detail) override
    {
        RecordingHost::showError(text, detail);
        if (onError)
            onError();
    }
    void repaintWhileWaiting() override
    {
        if (onRepaint)
            onRepaint();
    }
};

struct OperationsRig
{
    mero::sim::SimModem modem;
    mero::PosixSerialPort port;
    NotingHost host;
    mero::ModemLink link{port, host};

    OperationsRig()
    {
        link.settings().devices[0] = modem.devicePath();
        link.settings().port = mero::COM1;
        modem.start();
    }

    // Opens the port, switches the modem and forgets that exchange.
    bool open()
    {
        if (!link.OpenPort() || link.SendCommand("AT+VORN=2", 5000) != mero::rcOk)
            return false;
        modem.clearReceived();
        link.log().clear();
        return true;
    }

    // The command lines the modem received, in order.
    QStringList wire() const
    {
        QStringList lines;
        for (const mero::sim::Received& item : modem.received())
            lines << QString::fromLatin1(item.bytes.data(), static_cast<qsizetype>(item.bytes.size()));
        return lines;
    }

    QStringList log() const
    {
        QStringList lines;
        for (const std::string_view line : link.log().lines())
            lines << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        return lines;
    }
};
