// The serial line of the system the driver is built for: the Linux terminal
// line (serial/linux_line.h) or the Windows communications port
// (serial/win32_line.h), behind the same narrow interface.
#pragma once

#include <memory>
#include <string>

#include "serial/line.h"
#include "serial/serial_channel.h"

namespace velmorat {

// The system's line on `device`, with the register's settings; a LineOpener.
std::unique_ptr<SerialLine> OpenSystemLine(const std::string& device);

// The devices that stand for COM1 and COM2 when the environment names none.
PortDevices DefaultPortDevices();

// Sleeps for `seconds` on the monotonic clock.
void SleepSeconds(double seconds);

}  // namespace velmorat
