// A POSIX file descriptor owned by exactly one place, and open(2) through
// signals.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmorat {

// Closed when its owner goes; moved, never copied.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes what it holds, if anything, and takes `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The descriptor an open gave, or the system's code (errno) for why there
// is none. Not a Result: the failure record's writer opens inside a signal
// handler, where the text of a Problem cannot be made.
class [[nodiscard]] OpenedFd {
 public:
  explicit OpenedFd(UniqueFd fd) : fd_(std::move(fd)) {}
  static OpenedFd Refused(int error) { return OpenedFd(error); }

  bool ok() const { return fd_.valid(); }
  explicit operator bool() const { return ok(); }
  // The descriptor, for its new owner; only when ok().
  UniqueFd& fd() { return fd_; }
  // errno of the refusal; only when not ok().
  int error() const { return error_; }

 private:
  explicit OpenedFd(int error) : error_(error) {}
  UniqueFd fd_;
  int error_ = 0;
};

// open(2), tried again when a signal cuts it short. Calls nothing but
// open(2), so a signal handler may use it.
inline OpenedFd OpenThroughSignals(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) return OpenedFd(UniqueFd(fd));
    if (errno != EINTR) return OpenedFd::Refused(errno);
  }
}

}  // namespace velmorat
