/*
 * Builds the text lines that show serial devices and the ports with their devices. NamedPorts and
 * DevicePort store an access judgement with each port, and PortListLines formats the entries it is
 * handed, looking at a port's device name again only to mark network ports.
 */
#include "app/port_list.h"

#include "app/ports.h"
#include "serial/network_address.h"

namespace velmorat {

namespace {

std::string AccessText(const std::optional<DeviceAccess>& access) {
  // Without a judgement the line gets no parentheses at all.
  if (!access) return "";
  if (access->mayOpen) return " (this user may open it)";
  return " (" + access->whyNot + ")";
}

std::optional<DeviceAccess> JudgementOf(const std::string& device) {
  // Listing a network port must not connect to it: that would take the
  // one connection its server may allow.
  if (IsNetworkPort(device)) return std::nullopt;
  return AccessOf(device);
}

std::string PortText(const NamedPort& port) {
  // Has to come before AccessText: a network port carries no judgement, so its line would
  // otherwise end without a word on it.
  if (IsNetworkPort(port.device)) return " (network port)";
  return AccessText(port.access);
}

}  // namespace

bool IsNetworkPort(const std::string& device) { return IsNetworkPortName(device); }

std::vector<NamedPort> NamedPorts(const std::map<int, std::string>& variables,
                                  const PortDevices& defaults) {
  // Keyed by port, so the result is in ascending order with one entry for each port, and a
  // variable replaces the default. With a default for 1 and variables for 3 and 1, the list is
  // port 1 from its variable, then port 3.
  std::map<int, NamedPort> byPort;
  for (const auto& [port, device] : defaults.byPort) {
    byPort[port] = NamedPort{port, device, "default", JudgementOf(device)};
  }
  for (const auto& [port, device] : variables) {
    // An empty value names nothing; the default stays.
    if (device.empty()) continue;
    byPort[port] = NamedPort{port, device, PortVariable(port), JudgementOf(device)};
  }
  std::vector<NamedPort> ports;
  for (auto& [port, named] : byPort) ports.push_back(std::move(named));
  return ports;
}

NamedPort DevicePort(const std::string& device) {
  return NamedPort{0, device, "--device", JudgementOf(device)};
}

std::vector<std::string> PortListLines(const std::vector<SerialDevice>& devices,
                                       const std::vector<NamedPort>& ports) {
  std::vector<std::string> lines;
  if (devices.empty()) lines.emplace_back("no serial devices found");
  for (const SerialDevice& device : devices) {
    std::string line = device.path;
    if (!device.target.empty()) line += " -> " + device.target;
    lines.push_back(line + AccessText(device.access));
  }
  for (const NamedPort& port : ports) {
    // Port 0 is what DevicePort sets; it has no COM number to show, so namedBy leads the line.
    if (port.port == 0) {
      lines.push_back(port.namedBy + " " + port.device + PortText(port));
      continue;
    }
    lines.push_back("COM" + std::to_string(port.port) + " " + port.device + " (" + port.namedBy +
                    ")" + PortText(port));
  }
  return lines;
}

}  // namespace velmorat
