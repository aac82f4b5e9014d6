// The record's bytes written whole to a file of record/'s own, through
// what a signal handler may call: the writer and the laid-down record
// share it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace velmorat {

// Returns 0, or the errno of the write that failed.
inline int WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace velmorat
