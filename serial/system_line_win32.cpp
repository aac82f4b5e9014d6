#include "serial/line_win32.h"
#include "serial/system_line.h"

namespace velmorat {

Result<std::unique_ptr<SerialLine>> OpenSystemLine(const std::string& device,
                                                   const EndRequest& endRequest,
                                                   const PortHeldNotice& held) {
  Win32LineOptions options;
  options.endRequest = endRequest;
  options.portHeld = held;
  return OpenWin32Line(device, options);
}

PortDevices DefaultPortDevices() { return PortDevices{{{1, "COM1"}, {2, "COM2"}}}; }

}  // namespace velmorat
