#pragma once

// A modem link on the slave side of a real pseudo-terminal, with the test as
// the scripted peer on the master side, and a host that records what the link
// asks of the window.

#include "ModemLink.h"
#include "PosixSerialPort.h"
#include "SimModem.h"
#include "TestScratch.h"

#include <QtTest>

#include <chrono>
#include <string>
#include <vector>

struct RecordingHost : mero::LinkHost
{
    struct Error
    {
        std::string text;
        std::string detail;
    };
    std::vector<Error> errors;
    std::vector<std::pair<bool, bool>> enables; // (command controls, menus)
    std::vector<std::string> notes;             // the link-state note, each time it changed
    std::vector<bool> loadEntry;                // "Load Parameters from Modem" alone, each time it was set
    int miscSelections = 0;
    int miscSelectionsAtLastError = -1;

    void showError(const std::string& text, const std::string& detail) override
    {
        miscSelectionsAtLastError = miscSelections;
        errors.push_back({text, detail});
    }
    void setCommandControlsEnabled(bool commandControls, bool menus) override
    {
        enables.emplace_back(commandControls, menus);
    }
    void selectMiscPage() override { ++miscSelections; }
    void showLinkNote(const std::string& text) override { notes.push_back(text); }
    void setLoadEntryEnabled(bool enabled) override { loadEntry.push_back(enabled); }
    std::string note() const { return notes.empty() ? std::string() : notes.back(); }
};

struct LinkFixture
{
    mero::sim::Pty pty;
    mero::PosixSerialPort port;
    RecordingHost host;
    mero::ModemLink link{port, host};

    LinkFixture()
    {
        link.settings().devices[0] = pty.devicePath();
        link.settings().port = mero::COM1;
    }

    bool open() { return link.OpenPort(); }

    // Sends bytes from the modem side and waits until all of them wait in the
    // console's input queue, so that the next reader pass sees them at once.
    void arrive(const std::string& bytes)
    {
        const std::size_t before = port.bytesWaiting();
        pty.write(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(port.bytesWaiting() >= before + bytes.size(), 2000);
    }

    // What the console wrote, as the modem side sees it.
    std::string wire(std::chrono::milliseconds timeout = std::chrono::milliseconds(300))
    {
        return pty.read(timeout);
    }
};
