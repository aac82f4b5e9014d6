// The lines of --list-ports, which show the serial devices
// (serial/device_list.h) and the device each port is named by the
// variables or the defaults of the run.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/device_list.h"
#include "serial/port_devices.h"

namespace velmorat {

// One port as the run would name its device.
struct NamedPort {
  int port = 0;
  std::string device;
  std::string namedBy;  // the variable, or "default"
  std::optional<DeviceAccess> access;
};

// Each port a variable or a default names, by number: `variables` as
// main() reads VELMORAT_COMn, `defaults` the system's own.
std::vector<NamedPort> NamedPorts(const std::map<int, std::string>& variables,
                                  const PortDevices& defaults);

// The lines of --list-ports: the devices, then the ports.
std::vector<std::string> PortListLines(const std::vector<SerialDevice>& devices,
                                       const std::vector<NamedPort>& ports);

}  // namespace velmorat
