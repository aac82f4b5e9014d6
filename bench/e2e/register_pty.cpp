/*
 * Opens a pseudo-terminal and plays the register on its master side: TakeArrived collects what a
 * program wrote to the slave, and SendByte answers it. The object holds a slave descriptor of its
 * own, so the line stays up when a program closes its end. Both descriptors are non-blocking, so
 * reading returns when nothing waits.
 */
#include "bench/e2e/register_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmorat::bench {

namespace {

// Reads errno, so it must be called right after the failed call.
[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void MakeRaw(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) ThrowSystemError("tcgetattr");
  ::cfmakeraw(&settings);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) ThrowSystemError("tcsetattr");
}

}  // namespace

RegisterPty::RegisterPty() {
  masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (masterFd_ < 0) ThrowSystemError("posix_openpt");
  try {
    // The slave cannot be opened before it is unlocked.
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0) ThrowSystemError("unlockpt");
    char name[128] = {};
    if (::ptsname_r(masterFd_, name, sizeof name) != 0) ThrowSystemError("ptsname_r");
    devicePath_ = name;
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slaveFd_ < 0) ThrowSystemError("open pty slave");
    MakeRaw(masterFd_);
    MakeRaw(slaveFd_);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the descriptors are closed
    // here.
    if (slaveFd_ >= 0) ::close(slaveFd_);
    ::close(masterFd_);
    throw;
  }
}

RegisterPty::~RegisterPty() {
  ::close(slaveFd_);
  ::close(masterFd_);
}

// Empties both directions: first what the program sent, then, through the slave, answers it never
// read.
void RegisterPty::Discard() {
  std::string ignored;
  while (TakeArrived(ignored) > 0) {
  }
  ::tcflush(slaveFd_, TCIOFLUSH);
}

// Appends to `received` without clearing it and returns the number of bytes added, 0 when none
// waited.
std::size_t RegisterPty::TakeArrived(std::string& received) {
  std::size_t taken = 0;
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::read(masterFd_, chunk, sizeof chunk);
    if (n > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return taken;  // EAGAIN: nothing more for now
  }
}

void RegisterPty::SendByte(unsigned char byte) {
  const char answer = static_cast<char>(byte);
  for (;;) {
    const ssize_t n = ::write(masterFd_, &answer, 1);
    if (n == 1) return;
    if (n < 0 && errno == EINTR) continue;
    // The queue is full: waits up to 100 ms for room, then tries again.
    if (n < 0 && errno == EAGAIN) {
      pollfd room{masterFd_, POLLOUT, 0};
      ::poll(&room, 1, 100);
      continue;
    }
    ThrowSystemError("write answer");
  }
}

}  // namespace velmorat::bench
