/*
 * Opens the line on Linux and names the default devices. The device's name alone decides between a
 * network line and a terminal line, and both get the same end request and held notice, so the
 * caller need not know which it has.
 */
#include "serial/line_posix.h"
#include "serial/network_address.h"
#include "serial/network_line_posix.h"
#include "serial/system_line.h"

namespace velmorat {

Result<std::unique_ptr<SerialLine>> OpenSystemLine(const std::string& device,
                                                   const EndRequest& endRequest,
                                                   const PortHeldNotice& held) {
  if (IsNetworkPortName(device)) {
    NetworkLineOptions options;
    options.endRequest = endRequest;
    options.portHeld = held;
    return OpenNetworkLine(device, options);
  }
  LinuxLineOptions options;
  options.endRequest = endRequest;
  options.portHeld = held;
  return OpenLinuxLine(device, options);
}

// The first two serial ports of a PC.
PortDevices DefaultPortDevices() { return PortDevices{{{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}}}; }

}  // namespace velmorat
