#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/descriptor_output_posix.h"
#include "base/standard_streams.h"

namespace velmorat {

void WriteAllIgnoringErrors(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void WriteAllWithinStall(int fd, std::string_view bytes, int stallMilliseconds) {
  while (!bytes.empty()) {
    pollfd watched{fd, POLLOUT, 0};
    const int ready = ::poll(&watched, 1, stallMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (watched.revents & POLLOUT) == 0) return;
    // A pipe with room for one write takes up to PIPE_BUF bytes at once.
    const std::size_t chunk = bytes.size() < PIPE_BUF ? bytes.size() : PIPE_BUF;
    const ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void WriteStandardOutput(std::string_view bytes) { WriteAllIgnoringErrors(STDOUT_FILENO, bytes); }

void WriteStandardError(std::string_view bytes) {
  WriteAllWithinStall(STDERR_FILENO, bytes, kStandardErrorStallMilliseconds);
}

}  // namespace velmorat
