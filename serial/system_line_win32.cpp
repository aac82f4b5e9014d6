// The network line first: Winsock 2 must come before windows.h.
#include "serial/network_line_win32.h"
// The communications port's line, and the choice between the two.
#include "serial/line_win32.h"
#include "serial/system_line.h"

namespace velmorat {

Result<std::unique_ptr<SerialLine>> OpenSystemLine(const std::string& device,
                                                   const EndRequest& endRequest,
                                                   const PortHeldNotice& held) {
  if (IsNetworkPortName(device)) {
    Win32NetworkLineOptions options;
    options.endRequest = endRequest;
    options.portHeld = held;
    return OpenWin32NetworkLine(device, options);
  }
  Win32LineOptions options;
  options.endRequest = endRequest;
  options.portHeld = held;
  return OpenWin32Line(device, options);
}

PortDevices DefaultPortDevices() { return PortDevices{{{1, "COM1"}, {2, "COM2"}}}; }

}  // namespace velmorat
