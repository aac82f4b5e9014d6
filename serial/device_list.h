// The serial devices this machine has, found without opening any of them
// on POSIX systems: an open raises a UART's modem lines, which a register
// may read as a caller. Windows tells who holds a port only to an open.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmorat {

// Whether this user may open a device for the register as a run would,
// judged without touching its lines: on POSIX systems from the node alone
// (stat, access and the system's list of terminal drivers), never opened;
// on Windows by an open without sharing that is closed at once, with no
// settings made: the only way the system tells whether another program
// holds the port.
struct DeviceAccess {
  bool mayOpen = false;
  // When it may not, in the words a run would use: "not there", "not a
  // serial device", "this user may not open it: <why, with the run's
  // group hint>", "in use by another program".
  std::string whyNot;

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

// The judgement of `device` as a run would make it (see DeviceAccess).
std::optional<DeviceAccess> AccessOf(const std::string& device);

}  // namespace velmorat
