#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/status_line.h"

namespace velmorat {

namespace {

// The device numbers standard error stands for: its node's and, where the
// kernel tells it, that of the terminal behind it (an alias such as
// /dev/console, or the master side of a pseudo-terminal, stands for
// another).
std::vector<dev_t> StandardErrorIdentities() {
  struct stat stream {};
  if (::fstat(STDERR_FILENO, &stream) != 0 || !S_ISCHR(stream.st_mode)) return {};
  std::vector<dev_t> identities{stream.st_rdev};
  // The kernel gives its own 32-bit form of the number.
  unsigned int behind = 0;
  if (::ioctl(STDERR_FILENO, TIOCGDEV, &behind) == 0) {
    identities.push_back(
        makedev((behind & 0xfff00U) >> 8, (behind & 0xffU) | ((behind >> 12) & 0xfff00U)));
  }
  return identities;
}

// True when the terminal takes bytes now; a terminal held by flow control
// (Ctrl-S) or a full pseudo-terminal must not stop the run.
bool TakesBytesNow(int fd) {
  struct pollfd ready {
    fd, POLLOUT, 0
  };
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

}  // namespace

bool StandardErrorIsDevice(const std::string& device) {
  // A look at the name only: opening the device would raise its modem
  // lines before the run has decided anything.
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  const std::vector<dev_t> identities = StandardErrorIdentities();
  return std::find(identities.begin(), identities.end(), node.st_rdev) != identities.end();
}

StatusLine StandardErrorStatusLine(const std::string& registerDevice) {
  if (::isatty(STDERR_FILENO) != 1 || StandardErrorIsDevice(registerDevice)) return {};
  return [](std::string_view text) {
    if (!TakesBytesNow(STDERR_FILENO)) return;
    // Back to the start of the line, the text, and the rest of the line
    // cleared: one write, so that nothing else comes in between.
    std::string line = "\r";
    line += text;
    line += "\x1b[K";
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(written);  // a line that does not get through is simply not shown
  };
}

}  // namespace velmorat
