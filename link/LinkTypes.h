#pragma once

#include <cstdint>

namespace mero {

// Outcome of one command exchange.
enum ResponseCode : std::uint8_t
{
    rcNone = 0,    // nothing classified, or nothing sent because the link is off line
    rcOk = 1,      // a line "OK"
    rcError = 2,   // a line "ERROR"
    rcPrompt = 3,  // the prompt ">": the modem waits for message text
    rcTimeout = 4, // nothing classified in time; returned, never stored
};

// Whether anything may be sent.
enum LinkState : std::uint8_t
{
    lsOpen = 0,    // also the state before the first opening
    lsOffline = 3, // the port failed to open, or the user chose "off&line"
};

// Port index 0..7 names COM1..COM8.
enum ComPortIndex : int
{
    COM1 = 0,
    COM2,
    COM3,
    COM4,
    COM5,
    COM6,
    COM7,
    COM8
};
constexpr int kPortCount = 8;

// Baud-rate index as stored in the per-user settings.
enum BaudRateIndex : int
{
    br110 = 0,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br230400,
    br460800,
};
constexpr int kBaudRateCount = 15;

// Bits per second of a baud-rate index; 0 for an index outside the table.
int BaudRateBits(int baudIndex);

} // namespace mero
