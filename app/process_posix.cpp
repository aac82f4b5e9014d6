#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "app/process.h"

namespace velmorat {

namespace {

void WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void KeepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
  }
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void WriteStandardOutput(std::string_view bytes) { WriteAllTo(STDOUT_FILENO, bytes); }

void WriteStandardError(std::string_view bytes) { WriteAllTo(STDERR_FILENO, bytes); }

}  // namespace velmorat
