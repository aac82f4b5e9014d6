#include "tests/e2e/register_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace velmorat::testing {

RegisterPeer::RegisterPeer() {
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  devicePath_ = name;
  // Raw on both sides, so that neither line discipline changes a byte
  // before the driver sets its own settings.
  for (const int fd : {master_, slave_}) {
    struct termios settings {};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

RegisterPeer::~RegisterPeer() { HangUp(); }

void RegisterPeer::HangUp() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

bool RegisterPeer::ReadSome(double seconds) {
  if (master_ < 0) return false;
  struct pollfd waiting {master_, POLLIN, 0};
  const int ready = ::poll(&waiting, 1, static_cast<int>(seconds * 1000));
  if (ready <= 0) return false;
  char buffer[1024];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    // No slave open right now (the driver closed it): nothing to read.
    if (n < 0 && errno == EIO) ::usleep(1000);
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> RegisterPeer::ReadTransmission(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  for (;;) {
    const std::size_t end = pending_.find('\r');
    if (end != std::string::npos) {
      std::string transmission = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      return transmission;
    }
    const auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    ReadSome(left.count());
  }
}

std::string RegisterPeer::ReadFor(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  for (;;) {
    const auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    ReadSome(left.count());
  }
  std::string all;
  all.swap(pending_);
  return all;
}

void RegisterPeer::Send(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("peer write failed");
    if (n > 0) written += static_cast<std::size_t>(n);
  }
}

}  // namespace velmorat::testing
