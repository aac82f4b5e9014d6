// The line that tells a person at a terminal what a waiting run is doing:
// the port, the seconds left of the answer window, the resends. It is
// rewritten in place, at most once a second.
//
// It never delays the exchange: a line is written only when the terminal
// takes it at once, never when standard error is the register's own line,
// and nothing at all when standard error is no terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmorat {

// Shows one state of the wait; an empty text takes the line away.
using StatusLine = std::function<void(std::string_view text)>;

// The status line on standard error, or an empty one when standard error is
// not a terminal, or is the device `registerDevice` itself.
StatusLine StandardErrorStatusLine(const std::string& registerDevice);

// Whether standard error is the device `device` itself (the same terminal,
// whatever name it goes by); false when either cannot be looked at.
bool StandardErrorIsDevice(const std::string& device);

// "velmorat: COM2: waiting for the register, 23 s left, 1 resend".
std::string WaitingText(int port, double secondsLeft, int resends);

// "velmorat: COM2: waiting for the device, 23 s left": the device could not
// be opened.
std::string DeviceWaitingText(int port, double secondsLeft);

// "velmorat: COM2: in use by another program, 23 s left": the open waits
// for a port that another program holds.
std::string PortInUseText(int port, double secondsLeft);

}  // namespace velmorat
