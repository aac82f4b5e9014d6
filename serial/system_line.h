// The serial line of the system the driver is built for: the Linux terminal
// line (serial/line_posix.h) or the Windows communications port
// (serial/line_win32.h), behind the same narrow interface. The program
// (app/) hands these to the exchange; nothing else in serial/ reaches for
// them, so that every test can put a scripted line in their place.
#pragma once

#include <memory>
#include <string>

#include "base/end_request.h"
#include "serial/line.h"
#include "serial/port_devices.h"

namespace velmorat {

// The system's line on `device`, with the register's settings; every wait
// of the line ends at once when `endRequest` is made, and `held` hears the
// wait for a port that another program holds. Bound to an end request, a
// LineOpener.
Result<std::unique_ptr<SerialLine>> OpenSystemLine(const std::string& device,
                                                   const EndRequest& endRequest,
                                                   const PortHeldNotice& held = {});

// The devices that stand for COM1 and COM2 when the environment names none.
// Ports past COM2 have no device of their own on a PC that the driver could
// rely on; the environment must name theirs.
PortDevices DefaultPortDevices();

}  // namespace velmorat
