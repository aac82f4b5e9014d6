#include "app/port_list.h"

#include "app/ports.h"
#include "serial/network_address.h"

namespace velmorat {

namespace {

std::string AccessText(const std::optional<DeviceAccess>& access) {
  if (!access) return "";
  if (access->mayOpen) return "  (this user may open it)";
  return "  (this user may not open it: " + access->whyNot + ")";
}

// A network port is listed as named, without connecting: a connection
// would take the server's one client place from a run.
std::optional<DeviceAccess> AccessOfNamed(const std::string& device) {
  if (IsNetworkPortName(device)) return std::nullopt;
  return AccessOf(device);
}

}  // namespace

std::vector<NamedPort> NamedPorts(const std::map<int, std::string>& variables,
                                  const PortDevices& defaults) {
  std::map<int, NamedPort> byPort;
  for (const auto& [port, device] : defaults.byPort) {
    byPort[port] = NamedPort{port, device, "default", AccessOf(device)};
  }
  for (const auto& [port, device] : variables) {
    // An empty value names nothing; the default stays.
    if (device.empty()) continue;
    byPort[port] = NamedPort{port, device, PortVariable(port), AccessOfNamed(device)};
  }
  std::vector<NamedPort> ports;
  for (auto& [port, named] : byPort) ports.push_back(std::move(named));
  return ports;
}

std::vector<std::string> PortListLines(const std::vector<SerialDevice>& devices,
                                       const std::vector<NamedPort>& ports) {
  std::vector<std::string> lines;
  for (const SerialDevice& device : devices) {
    std::string line = device.path;
    if (!device.target.empty()) line += " -> " + device.target;
    lines.push_back(line + AccessText(device.access));
  }
  for (const NamedPort& port : ports) {
    lines.push_back("COM" + std::to_string(port.port) + " " + port.device + " (" + port.namedBy +
                    ")" + AccessText(port.access));
  }
  return lines;
}

}  // namespace velmorat
