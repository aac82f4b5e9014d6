#include "serial/line_win32.h"
#include "serial/network_address.h"
#include "serial/system_line.h"

namespace velmorat {

Result<std::unique_ptr<SerialLine>> OpenSystemLine(const std::string& device,
                                                   const EndRequest& endRequest,
                                                   const PortHeldNotice& held) {
  // The name would otherwise reach CreateFile and fail with a reason that
  // says nothing of the network.
  if (IsNetworkPortName(device)) {
    return Problem{failures::kDeviceUnavailable,
                   device + ": network ports are not built for Windows yet", false};
  }
  Win32LineOptions options;
  options.endRequest = endRequest;
  options.portHeld = held;
  return OpenWin32Line(device, options);
}

PortDevices DefaultPortDevices() { return PortDevices{{{1, "COM1"}, {2, "COM2"}}}; }

}  // namespace velmorat
