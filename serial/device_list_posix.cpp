#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/system_error_text.h"
#include "serial/device_list.h"

namespace velmorat {

namespace {

namespace fs = std::filesystem;

// ttyS2 before ttyS10: by the length of the name, then by the name.
bool NaturalOrder(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Every /dev entry whose name starts with `prefix`, in natural order.
std::vector<std::string> DevicesNamed(const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry("/dev", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with(prefix) && name.size() > prefix.size()) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), NaturalOrder);
  return names;
}

// The kernel makes a /dev/ttyS* for every port it might have; sysfs says
// type 0 for those that have no UART behind them.
bool IsRealUart(const std::string& name) {
  std::ifstream type("/sys/class/tty/" + name + "/type");
  int value = 0;
  return static_cast<bool>(type >> value) && value != 0;
}

SerialDevice Device(const std::string& path) { return SerialDevice{path, "", AccessOf(path)}; }

}  // namespace

std::optional<DeviceAccess> AccessOf(const std::string& device) {
  if (::access(device.c_str(), R_OK | W_OK) == 0) return DeviceAccess{true, ""};
  return DeviceAccess{false, SystemErrorText(errno)};
}

std::vector<SerialDevice> SerialDevicesOfThisMachine() {
  std::vector<SerialDevice> devices;
  std::vector<std::string> links;
  std::error_code error;
  for (fs::directory_iterator entry("/dev/serial/by-id", error), end; !error && entry != end;
       entry.increment(error)) {
    links.push_back(entry->path().string());
  }
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    SerialDevice device = Device(link);
    std::error_code noTarget;
    const fs::path target = fs::canonical(link, noTarget);
    device.target = noTarget ? std::string("(nowhere)") : target.string();
    devices.push_back(std::move(device));
  }
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const std::string& name : DevicesNamed(prefix)) devices.push_back(Device("/dev/" + name));
  }
  for (const std::string& name : DevicesNamed("ttyS")) {
    if (IsRealUart(name)) devices.push_back(Device("/dev/" + name));
  }
  return devices;
}

}  // namespace velmorat
