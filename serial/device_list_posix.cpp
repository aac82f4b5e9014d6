#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "base/system_error_text.h"
#include "serial/device_list.h"
#include "serial/line_posix.h"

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

// Whether the character device `node` belongs to one of the terminal
// drivers the kernel lists, each as "name node major minors type" with
// minors one number or a range. Where the list cannot be read, the device
// may be a terminal: the run's own open then tells.
bool IsTerminalNode(const struct stat& node) {
  std::ifstream drivers("/proc/tty/drivers");
  if (!drivers) return true;
  const unsigned deviceMajor = major(node.st_rdev);
  const unsigned deviceMinor = minor(node.st_rdev);
  std::string entry;
  while (std::getline(drivers, entry)) {
    std::istringstream fields(entry);
    std::string name;
    std::string path;
    unsigned driverMajor = 0;
    std::string minors;
    if (!(fields >> name >> path >> driverMajor >> minors) || driverMajor != deviceMajor) continue;
    const std::size_t dash = minors.find('-');
    const unsigned long first = std::stoul(minors.substr(0, dash));
    const unsigned long last =
        dash == std::string::npos ? first : std::stoul(minors.substr(dash + 1));
    if (deviceMinor >= first && deviceMinor <= last) return true;
  }
  return false;
}

SerialDevice Device(const std::string& path) { return SerialDevice{path, "", AccessOf(path)}; }

}  // namespace

std::optional<DeviceAccess> AccessOf(const std::string& device) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) {
    const int error = errno;
    if (error == ENOENT) return DeviceAccess{false, "not there"};
    return DeviceAccess{false, "this user may not open it: " + SystemErrorText(error)};
  }
  if (!S_ISCHR(node.st_mode) || !IsTerminalNode(node)) {
    return DeviceAccess{false, "not a serial device"};
  }
  if (::access(device.c_str(), R_OK | W_OK) == 0) return DeviceAccess{true, ""};
  const int error = errno;
  return DeviceAccess{
      false, "this user may not open it: " +
                 OpenRefusalText(error, error == EACCES ? DeviceGroupName(device) : std::nullopt)};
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
