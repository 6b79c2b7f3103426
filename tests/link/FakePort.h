#pragma once

// A serial port in memory, for what a pseudo-terminal cannot show on demand:
// how many passes a wait runs, reads cut to a few kilobytes, and an answer that
// reaches only the pass at a wait's deadline.

#include "LinkClock.h"
#include "SerialPort.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

struct FakePort : mero::SerialPort
{
    std::string queued;           // received bytes not yet read
    std::size_t readLimit = 4095; // a read hands over at most this many, as a pty does
    std::string written;          // what the console wrote
    int queries = 0;              // calls of bytesWaiting: one per read of a pass, and one to end it
    std::string atDeadline;       // bytes that arrive just as a wait's deadline passes
    std::optional<mero::LinkClock::time_point> lastDeadline;

    void open(const std::string&, const mero::LineSettings&) override { m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void setFlowControl(const mero::FlowControl&) override {}
    std::size_t bytesWaiting() override
    {
        ++queries;
        if (!atDeadline.empty() && lastDeadline && mero::LinkClock::now() >= *lastDeadline) {
            queued += atDeadline;
            atDeadline.clear();
        }
        return queued.size();
    }
    std::string read(std::size_t max) override
    {
        const std::string bytes = queued.substr(0, std::min(max, readLimit));
        queued.erase(0, bytes.size());
        return bytes;
    }
    void write(std::string_view bytes, std::chrono::milliseconds) override { written += bytes; }
    // Sleeps to the deadline unless bytes are queued (nothing arrives
    // meanwhile) or a descriptor watched beside the port becomes readable.
    bool waitReadable(mero::LinkClock::time_point deadline, std::span<const int> alsoWatch = {}) override
    {
        lastDeadline = deadline;
        if (!queued.empty()) {
            return true;
        }
        return mero::SleepUntilReadable(deadline, alsoWatch);
    }

private:
    bool m_open = true;
};
