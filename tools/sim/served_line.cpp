#include "tools/sim/served_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tools/sim/telnet.h"

namespace velmorat::sim {

namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// 9600 8N1, raw, receiver on, no modem control and no flow control, so that
// neither side of the line translates or holds back a byte.
void SetLineSettings(int fd, int when, const std::string& what) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) Refuse("reading the settings of " + what);
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, B9600) != 0 || ::cfsetospeed(&settings, B9600) != 0) {
    Refuse("setting 9600 baud on " + what);
  }
  if (::tcsetattr(fd, when, &settings) != 0) Refuse("setting up " + what);
}

void MakeRaw(int fd, const std::string& what) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) Refuse("reading the settings of " + what);
  ::cfmakeraw(&settings);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) Refuse("setting up " + what);
}

// Bytes still on their way to the driver.
int BytesPending(const ServedLine& line) {
  int count = 0;
  if (line.slave.get() >= 0) {
    if (::ioctl(line.slave.get(), TIOCINQ, &count) != 0) return 0;
  } else if (::ioctl(line.io.get(), TIOCOUTQ, &count) != 0) {
    return 0;
  }
  return count;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

ServedLine OpenPseudoTerminal() {
  ServedLine line;
  line.io = FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (line.io.get() < 0) Refuse("opening a pseudo-terminal");
  if (::grantpt(line.io.get()) != 0 || ::unlockpt(line.io.get()) != 0) {
    Refuse("unlocking the pseudo-terminal");
  }
  char name[256];
  if (::ptsname_r(line.io.get(), name, sizeof name) != 0) Refuse("naming the pseudo-terminal");
  line.path = name;
  line.slave = FileDescriptor(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (line.slave.get() < 0) Refuse("opening " + line.path);
  // The master side needs raw mode of its own, or its line discipline would
  // turn the driver's CR into a line end.
  MakeRaw(line.io.get(), "the pseudo-terminal");
  SetLineSettings(line.slave.get(), TCSANOW, line.path);
  const int flags = ::fcntl(line.io.get(), F_GETFL);
  if (flags < 0 || ::fcntl(line.io.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    Refuse("making the pseudo-terminal non-blocking");
  }
  return line;
}

ServedLine OpenSerialDevice(const std::string& path) {
  ServedLine line;
  line.path = path;
  // O_NONBLOCK keeps the open from waiting for a carrier the register never raises.
  line.io = FileDescriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (line.io.get() < 0) Refuse("opening " + path);
  if (!::isatty(line.io.get())) throw std::runtime_error(path + " is no serial device");
  // Flushing on the change drops whatever an earlier session left behind.
  SetLineSettings(line.io.get(), TCSAFLUSH, path);
  return line;
}

ServedLine ConnectTelnetSocket(const std::string& path, int waitMs) {
  ServedLine line;
  line.path = path;
  line.telnet = true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    throw std::runtime_error(path + ": no socket path fits there");
  }
  path.copy(address.sun_path, path.size());
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  constexpr int kRetryMs = 20;
  while (true) {
    line.io = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (line.io.get() < 0) Refuse("opening a socket");
    if (::connect(line.io.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        0) {
      break;
    }
    // The virtual machine may not have made its socket yet.
    const bool notYet = errno == ENOENT || errno == ECONNREFUSED;
    if (!notYet || Clock::now() >= deadline) Refuse("connecting to " + path);
    ::poll(nullptr, 0, kRetryMs);
  }
  const int flags = ::fcntl(line.io.get(), F_GETFL);
  if (flags < 0 || ::fcntl(line.io.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    Refuse("making the connection to " + path + " non-blocking");
  }
  return line;
}

void WaitUntilTaken(const ServedLine& line, int limitMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  // A pseudo-terminal moves written bytes to the other side a moment later,
  // so a first look could see nothing pending too early.
  constexpr int kStepMs = 10;
  ::poll(nullptr, 0, 2 * kStepMs);
  while (BytesPending(line) > 0 && Clock::now() < deadline) ::poll(nullptr, 0, kStepMs);
}

namespace {

bool WriteAll(const ServedLine& line, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(line.io.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      pollfd room{line.io.get(), POLLOUT, 0};
      if (::poll(&room, 1, 1000) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

bool WriteAnswers(const ServedLine& line, std::string_view bytes,
                  const std::vector<std::size_t>& breaksBefore) {
  if (line.telnet) return WriteAll(line, TelnetAnswer(bytes, breaksBefore));
  // A pseudo-terminal has no line to hold at space.
  if (!breaksBefore.empty() && line.slave.get() >= 0) return false;
  std::size_t from = 0;
  for (const std::size_t at : breaksBefore) {
    if (!WriteAll(line, bytes.substr(from, at - from))) return false;
    // The break must follow the bytes before it on the wire, not overtake them.
    if (::tcdrain(line.io.get()) != 0 || ::tcsendbreak(line.io.get(), 0) != 0) return false;
    from = at;
  }
  return WriteAll(line, bytes.substr(from));
}

DeviceLink::DeviceLink(const std::string& linkPath, const std::string& target)
    : linkPath_(linkPath), target_(target) {
  struct stat existing {};
  if (::lstat(linkPath.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      throw std::runtime_error(linkPath + " exists and is no symbolic link; it is left alone");
    }
    if (::unlink(linkPath.c_str()) != 0) Refuse("replacing " + linkPath);
  }
  if (::symlink(target.c_str(), linkPath.c_str()) != 0) Refuse("creating " + linkPath);
}

DeviceLink::~DeviceLink() {
  if (linkPath_.empty()) return;
  char pointsTo[4096];
  const auto size = ::readlink(linkPath_.c_str(), pointsTo, sizeof pointsTo);
  if (size >= 0 && std::string(pointsTo, static_cast<std::size_t>(size)) == target_) {
    ::unlink(linkPath_.c_str());
  }
}

}  // namespace velmorat::sim
