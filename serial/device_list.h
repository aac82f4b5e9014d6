// The serial devices this machine has, found without opening any of them:
// an open raises a UART's modem lines, which a register may read as a
// caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmorat {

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

}  // namespace velmorat
