#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/status_line.h"
#include "serial/line_posix.h"

namespace velmorat {

namespace {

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
  // Standard error first: redirected to a file or a pipe, it is no device,
  // and the name need not be looked at.
  const std::vector<dev_t> identities = TerminalIdentities(STDERR_FILENO);
  if (identities.empty()) return false;
  // A look at the name only: opening the device would raise its modem
  // lines before the run has decided anything.
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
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
