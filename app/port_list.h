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
// main() reads VELMORAT_COMn, `defaults` the system's own. A network port
// ("socket://", "rfc2217://") is listed as it is named, never connected to.
std::vector<NamedPort> NamedPorts(const std::map<int, std::string>& variables,
                                  const PortDevices& defaults);

// The device that -d names, judged as the ports are; port 0 stands for
// "this run's port".
NamedPort DevicePort(const std::string& device);

// Whether `device` names a port on the network rather than a device.
bool IsNetworkPort(const std::string& device);

// The lines of --list-ports, one space between their columns: the devices
// ("no serial devices found" when there are none), each as "PATH[ -> TARGET]
// (JUDGEMENT)", then the ports, each as "COMn DEVICE (NAMED BY)
// (JUDGEMENT)", and the device that -d names, as "--device DEVICE
// (JUDGEMENT)". The judgement is "this user may open it", "network port", or
// why a run could not (serial/device_list.h).
std::vector<std::string> PortListLines(const std::vector<SerialDevice>& devices,
                                       const std::vector<NamedPort>& ports);

}  // namespace velmorat
