// Which device stands for each port the caller may name.
#pragma once

#include <map>
#include <string>

namespace velmorat {

// Ports are numbered as the caller writes them: 1 is COM1, 2 is COM2, and
// so on; the environment names devices up to COM99, a device given for the
// run itself (--device) serves any port from 1 on.
inline constexpr int kHighestPort = 99;

// The device that stands for each port the driver serves; a port without
// one is not served.
struct PortDevices {
  std::map<int, std::string> byPort;

  // The device of `port`, or nothing.
  const std::string* Find(int port) const {
    const auto found = byPort.find(port);
    return found == byPort.end() ? nullptr : &found->second;
  }
};

// Whether `port` is 1 or above and has a device in `devices`.
inline bool IsServedPort(const PortDevices& devices, int port) {
  return port >= 1 && devices.Find(port) != nullptr;
}

}  // namespace velmorat
