// What the run needs to know of the machine it runs on: the line end of a
// text for people, and the serial devices it has, found without opening
// any of them (an open raises a UART's modem lines, which a register may
// read as a caller).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port_devices.h"

namespace velmorat {

// "\n" here, "\r\n" on Windows.
std::string_view TextLineEnd();

// Whether this user may open a device for reading and writing, as the
// system's permission check says without an open; nothing where the
// system has no such check.
struct DeviceAccess {
  bool mayOpen = false;
  std::string whyNot;  // when it may not: the system's reason

  friend bool operator==(const DeviceAccess&, const DeviceAccess&) = default;
};

struct SerialDevice {
  std::string path;
  std::string target;  // what the link leads to; empty when it is no link
  std::optional<DeviceAccess> access;

  friend bool operator==(const SerialDevice&, const SerialDevice&) = default;
};

// The serial devices of this machine: on Linux the /dev/serial/by-id links
// with their targets, then /dev/ttyUSB*, /dev/ttyACM* and the /dev/ttyS*
// behind which sysfs shows a real UART; on Windows the COM ports the
// system lists.
std::vector<SerialDevice> SerialDevicesOfThisMachine();

std::optional<DeviceAccess> AccessOf(const std::string& device);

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
