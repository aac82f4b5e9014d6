/*
 * Writes bytes to a descriptor in two ways: one loop goes on until the text is out or refused, the
 * other polls before each write so that a stopped reader costs a bounded wait. The two standard
 * streams use the second, with the end request passed on as a plain descriptor.
 */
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

StreamWrite WriteAllWithinStall(int fd, std::string_view bytes, int stallMilliseconds,
                                std::optional<int> endRequest) {
  while (!bytes.empty()) {
    // A negative descriptor is passed over by poll.
    pollfd watched[2] = {{fd, POLLOUT, 0}, {endRequest.value_or(-1), POLLIN, 0}};
    // The bound starts afresh in each round, so a slow reader that keeps taking bytes may use more
    // than 500 ms in all.
    const int ready = ::poll(watched, 2, stallMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    // An end request alone wakes the poll with POLLOUT unset and ends the write; while the stream
    // can also take bytes, the write goes on.
    if (ready <= 0 || (watched[0].revents & POLLOUT) == 0) return StreamWrite::kGaveUp;
    // A pipe with room for one write takes up to PIPE_BUF bytes at once.
    const std::size_t chunk = bytes.size() < PIPE_BUF ? bytes.size() : PIPE_BUF;
    const ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return StreamWrite::kGaveUp;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return StreamWrite::kWhole;
}

namespace {

std::optional<int> DescriptorOf(std::optional<std::intptr_t> waitable) {
  if (!waitable) return std::nullopt;
  return static_cast<int>(*waitable);
}

}  // namespace

StreamWrite WriteStandardOutput(std::string_view bytes, std::optional<std::intptr_t> endRequest) {
  return WriteAllWithinStall(STDOUT_FILENO, bytes, kStandardStreamStallMilliseconds,
                             DescriptorOf(endRequest));
}

StreamWrite WriteStandardError(std::string_view bytes, std::optional<std::intptr_t> endRequest) {
  return WriteAllWithinStall(STDERR_FILENO, bytes, kStandardStreamStallMilliseconds,
                             DescriptorOf(endRequest));
}

}  // namespace velmorat
