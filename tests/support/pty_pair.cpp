/*
 * Opens a pseudo-terminal, sets both ends raw and moves bytes over the master against deadlines on
 * the monotonic clock. The master is non-blocking, so Receive and Send try the transfer first and
 * poll only when there is no data or no room. CloseMaster leaves masterFd_ at -1: Receive then
 * returns nothing, while Send throws, so send before closing.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

namespace velmorat::testing {

namespace {

// Reads errno, so call it straight after the failed call, before anything can overwrite it.
[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

double Now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void MakeRaw(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) ThrowSystemError("tcgetattr");
  ::cfmakeraw(&settings);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) ThrowSystemError("tcsetattr");
}

}  // namespace

PtyPair::PtyPair() {
  // Close-on-exec from the creation on, not set afterwards: a program that
  // starts children from several threads at once must never hand one
  // pair's descriptors to another thread's child.
  masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (masterFd_ < 0) ThrowSystemError("posix_openpt");
  try {
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0) ThrowSystemError("unlockpt");
    char name[256] = {};
    if (::ptsname_r(masterFd_, name, sizeof name) != 0) ThrowSystemError("ptsname_r");
    slavePath_ = name;
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) ThrowSystemError("open pty slave");
    MakeRaw(masterFd_);
    MakeRaw(slaveFd_);
  } catch (...) {
    // The destructor does not run when a constructor throws, so whatever was opened is closed
    // here.
    if (slaveFd_ >= 0) ::close(slaveFd_);
    ::close(masterFd_);
    throw;
  }
}

PtyPair::~PtyPair() {
  if (masterFd_ >= 0) ::close(masterFd_);
  if (slaveFd_ >= 0) ::close(slaveFd_);
}

std::string PtyPair::Receive(double seconds, std::size_t enough) {
  std::string received;
  if (masterFd_ < 0) return received;
  const double deadline = Now() + seconds;
  // The deadline is checked only after a read finds nothing, so waiting bytes are returned even
  // with `seconds` at 0. A read takes up to 4096 bytes, so the result may exceed `enough`.
  while (received.size() < enough) {
    char chunk[4096];
    const ssize_t n = ::read(masterFd_, chunk, sizeof chunk);
    if (n > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // EIO: no slave left
    const double left = deadline - Now();
    if (left <= 0.0) break;
    pollfd watched{masterFd_, POLLIN, 0};
    // Rounded up: 0.4 ms left waits 1 ms, where 0 would spin until the deadline.
    const int ready = ::poll(&watched, 1, static_cast<int>(std::ceil(left * 1000.0)));
    if (ready < 0 && errno != EINTR) ThrowSystemError("poll");
    if (ready > 0 && (watched.revents & POLLIN) == 0) break;
  }
  return received;
}

void PtyPair::Send(std::string_view bytes) {
  // A program that never reads would otherwise hold the test for ever.
  constexpr double kLongestStallSeconds = 10.0;
  double stallDeadline = Now() + kLongestStallSeconds;
  while (!bytes.empty()) {
    const ssize_t n = ::write(masterFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      // Each partial write restarts the limit, which bounds a stall and not the whole transfer.
      stallDeadline = Now() + kLongestStallSeconds;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ThrowSystemError("write");
    if (Now() > stallDeadline) {
      // errno still holds the write's EAGAIN here; the exception should carry the timeout.
      errno = ETIMEDOUT;
      ThrowSystemError("write");
    }
    pollfd watched{masterFd_, POLLOUT, 0};
    // Waits at most a second, so that the stall deadline is looked at again.
    if (::poll(&watched, 1, 1000) < 0 && errno != EINTR) ThrowSystemError("poll");
  }
}

void PtyPair::CloseMaster() {
  if (masterFd_ >= 0) ::close(masterFd_);
  // Keeps the destructor from closing a descriptor number that may have been reused.
  masterFd_ = -1;
}

}  // namespace velmorat::testing
