#include "app/ports.h"

#include "serial/system_line.h"

namespace velmorat {

std::string PortVariable(int port) {
  return std::string(kPortVariablePrefix) + std::to_string(port);
}

PortDevices PortDevicesFromVariables(const std::map<int, std::string>& variables) {
  PortDevices devices = DefaultPortDevices();
  for (const auto& [port, value] : variables) {
    if (!value.empty()) devices.byPort[port] = value;
  }
  return devices;
}

}  // namespace velmorat
