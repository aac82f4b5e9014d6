#include <sys/stat.h>
#include <unistd.h>

#include "app/verbose.h"

namespace velmorat {

namespace {

bool StandardErrorIs(const struct stat& stream, const std::string& path) {
  struct stat device {};
  return ::stat(path.c_str(), &device) == 0 && S_ISCHR(device.st_mode) &&
         stream.st_rdev == device.st_rdev;
}

}  // namespace

bool StandardErrorIsARegistersLine(const PortDevices& devices, const std::string& device) {
  struct stat stream {};
  if (::fstat(STDERR_FILENO, &stream) != 0 || !S_ISCHR(stream.st_mode)) return false;
  if (!device.empty() && StandardErrorIs(stream, device)) return true;
  for (const auto& [port, path] : devices.byPort) {
    if (StandardErrorIs(stream, path)) return true;
  }
  return false;
}

}  // namespace velmorat
