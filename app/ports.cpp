/*
 * Lays the devices that variables name over the system's default ports, and words the reason why a
 * port is not served.
 */
#include "app/ports.h"

#include "serial/system_line.h"

namespace velmorat {

std::string PortVariable(int port) {
  return std::string(kPortVariablePrefix) + std::to_string(port);
}

std::string PortNotServedReason(int port) {
  const std::string number = std::to_string(port);
  // Port 7 is told to set VELMORAT_COM7; 0 or a port above kHighestPort is told the range.
  if (port > 2 && port <= kHighestPort) {
    return "port " + number + " has no device; set " + PortVariable(port) +
           " to the device of COM" + number;
  }
  return "port " + number + " is none of the ports 1 to " + std::to_string(kHighestPort);
}

PortDevices PortDevicesFromVariables(const std::map<int, std::string>& variables) {
  PortDevices devices = DefaultPortDevices();
  for (const auto& [port, value] : variables) {
    if (!value.empty()) devices.byPort[port] = value;
  }
  return devices;
}

}  // namespace velmorat
