#include <poll.h>
#include <unistd.h>

#include <string>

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
  // Before the run has decided anything: a look at the name only.
  return TerminalIsDevice(STDERR_FILENO, device);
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
