#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/handle_win32.h"
#include "base/system_error_text.h"
#include "serial/device_list.h"
#include "serial/line_win32.h"

namespace velmorat {

namespace {

// "COM" and a number: the names the system gives serial ports.
bool IsComName(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
         std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool NaturalOrder(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Every name the system's device namespace holds, or nothing when the list
// does not fit even the largest buffer tried.
std::vector<std::string> DosDeviceNames() {
  for (DWORD size = 1 << 16; size <= (1u << 24); size *= 4) {
    std::vector<char> buffer(size);
    const DWORD length = ::QueryDosDeviceA(nullptr, buffer.data(), size);
    if (length == 0) {
      if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;
      return {};
    }
    std::vector<std::string> names;
    for (DWORD start = 0; start < length && buffer[start] != '\0';) {
      std::string name(buffer.data() + start);
      start += static_cast<DWORD>(name.size()) + 1;
      names.push_back(std::move(name));
    }
    return names;
  }
  return {};
}

}  // namespace

// Windows tells whether a port may be opened only by opening it: without
// sharing, as a run opens it, and closed at once, with no settings made.
std::optional<DeviceAccess> AccessOf(const std::string& device) {
  const UniqueHandle port(::CreateFileA(Win32DevicePath(device).c_str(),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                        nullptr));
  if (port.valid()) return DeviceAccess{true, ""};
  const DWORD error = ::GetLastError();
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return DeviceAccess{false, "in use by another program"};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return DeviceAccess{false, "not there"};
    default:
      return DeviceAccess{false,
                          "this user may not open it: " + SystemErrorText(static_cast<int>(error))};
  }
}

std::vector<SerialDevice> SerialDevicesOfThisMachine() {
  std::vector<std::string> ports;
  for (const std::string& name : DosDeviceNames()) {
    if (IsComName(name)) ports.push_back(name);
  }
  std::sort(ports.begin(), ports.end(), NaturalOrder);
  std::vector<SerialDevice> devices;
  for (const std::string& port : ports) {
    char target[1024] = {};
    const DWORD length = ::QueryDosDeviceA(port.c_str(), target, sizeof target);
    devices.push_back(SerialDevice{port, length ? std::string(target) : "", AccessOf(port)});
  }
  return devices;
}

}  // namespace velmorat
