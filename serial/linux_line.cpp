#include "serial/linux_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/descriptor_posix.h"
#include "lifecycle/clock.h"
#include "lifecycle/run_end.h"
#include "serial/line_drain.h"
#include "base/failure.h"

namespace velmorat {

namespace {

// A poll bound that poll() can take (a day): longer waits go round again.
constexpr double kLongestPollSeconds = 86400.0;
// How often a port held by another program is tried again.
constexpr double kExclusiveUseRetrySeconds = 0.05;
// Reads per look: the driver's buffer holds a few kilobytes.
constexpr int kMostReadsPerTake = 16;
constexpr std::size_t kReadChunk = 4096;

constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

[[noreturn]] void Unavailable(const std::string& device, const std::string& why) {
  Fail(failures::kDeviceUnavailable, device + ": " + why);
}

// Polls for `events` until one shows or `timeoutSeconds` pass; the time left
// is worked out again after a signal. Returns the events seen, 0 when the
// bound passed.
short PollFor(int fd, short events, double timeoutSeconds) {
  const bool bounded = std::isfinite(timeoutSeconds);
  const double deadline = bounded ? MonotonicSeconds() + timeoutSeconds : 0.0;
  for (;;) {
    const double left = bounded ? deadline - MonotonicSeconds() : kLongestPollSeconds;
    const int milliseconds =
        left <= 0.0 ? 0 : static_cast<int>(std::ceil(std::min(left, kLongestPollSeconds) * 1000.0));
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, milliseconds);
    if (ready > 0) return watched.revents;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return POLLERR;
    if (bounded && MonotonicSeconds() >= deadline) return 0;
  }
}

// A modem-control request; false when the device has no modem lines (a
// pseudo-terminal or a gadget port answers EINVAL or ENOTTY).
bool SetModemLine(int fd, unsigned long request, int line) {
  return ::ioctl(fd, request, &line) == 0;
}

// RTS never goes up for the register, DTR stays up while the line is open.
// Returns whether the device has modem lines at all.
bool HoldModemLines(int fd) {
  const bool rtsTakenBack = SetModemLine(fd, TIOCMBIC, TIOCM_RTS);
  const bool dtrRaised = SetModemLine(fd, TIOCMBIS, TIOCM_DTR);
  return rtsTakenBack && dtrRaised;
}

bool ModemLinesRefused(int error) { return error == EINVAL || error == ENOTTY; }

// Another run that holds the port keeps it for its whole exchange; wait for
// it rather than mix two frames on one line.
void TakeExclusiveUse(int fd, double deadline, const std::string& device) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) Unavailable(device, "cannot be locked: " + SystemErrorText(error));
    const double left = deadline - MonotonicSeconds();
    if (left <= 0.0) Unavailable(device, "in use by another program");
    SleepSeconds(std::min(left, kExclusiveUseRetrySeconds));
  }
}

// Once the port is ours, a setup that fails part-way must not leave DTR up:
// the register would take the line for open.
class DtrDroppedUnlessKept {
 public:
  explicit DtrDroppedUnlessKept(int fd) : fd_(fd) {}
  DtrDroppedUnlessKept(const DtrDroppedUnlessKept&) = delete;
  DtrDroppedUnlessKept& operator=(const DtrDroppedUnlessKept&) = delete;
  ~DtrDroppedUnlessKept() {
    if (!kept_) SetModemLine(fd_, TIOCMBIC, TIOCM_DTR);
  }
  void Keep() { kept_ = true; }

 private:
  int fd_;
  bool kept_ = false;
};

constexpr tcflag_t kInputFlagsSet = INPCK | PARMRK;
constexpr tcflag_t kInputFlagsCleared =
    IGNPAR | ISTRIP | IGNBRK | BRKINT | IXON | IXOFF | IXANY | INLCR | IGNCR | ICRNL | IUCLC;
constexpr tcflag_t kOutputFlagsCleared = OPOST;
constexpr tcflag_t kControlFlagsSet = CS8 | CLOCAL | CREAD | HUPCL;
constexpr tcflag_t kControlFlagsCleared = PARENB | CSTOPB | CRTSCTS | CMSPAR;
constexpr tcflag_t kLocalFlagsCleared = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

bool FlagsHold(tcflag_t actual, tcflag_t set, tcflag_t cleared) {
  return (actual & set) == set && (actual & cleared) == 0;
}

// tcsetattr() succeeds when any part of a request applied; only a read-back
// shows whether the driver took all of it. An input speed of 0 means "the
// same as the output speed".
bool SettingsHold(const termios& actual) {
  const speed_t inputSpeed = ::cfgetispeed(&actual);
  return FlagsHold(actual.c_iflag, kInputFlagsSet, kInputFlagsCleared) &&
         FlagsHold(actual.c_oflag, 0, kOutputFlagsCleared) && (actual.c_cflag & CSIZE) == CS8 &&
         FlagsHold(actual.c_cflag, kControlFlagsSet, kControlFlagsCleared) &&
         FlagsHold(actual.c_lflag, 0, kLocalFlagsCleared) && ::cfgetospeed(&actual) == B9600 &&
         (inputSpeed == B9600 || inputSpeed == B0) && actual.c_cc[VMIN] == 0 &&
         actual.c_cc[VTIME] == 0;
}

class LinuxLine final : public SerialLine {
 public:
  LinuxLine(UniqueFd fd, bool hasModemLines) : fd_(std::move(fd)), hasModemLines_(hasModemLines) {}

  LineInput TakeArrived() override {
    LineInput input;
    char chunk[kReadChunk];
    for (int reads = 0; !hungUp_ && reads < kMostReadsPerTake; ++reads) {
      const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n > 0) {
        input.bytes.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        // Reads never wait on this line, so 0 is also what an empty
        // terminal gives: only the poll state tells a device that went away.
        if (GoneNow()) hungUp_ = true;
        break;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      hungUp_ = true;  // EIO, ENXIO: the device is gone
    }
    input.hungUp = hungUp_;
    return input;
  }

  LineEvent AwaitInput(double timeoutSeconds) override {
    if (hungUp_) return LineEvent::kHungUp;
    const short seen = PollFor(fd_.get(), POLLIN, timeoutSeconds);
    // Input that came before a hang-up is taken first; the take then tells.
    if ((seen & POLLIN) != 0) return LineEvent::kReadable;
    if ((seen & kGoneEvents) != 0) {
      hungUp_ = true;
      return LineEvent::kHungUp;
    }
    return LineEvent::kTimedOut;
  }

  LineOutput Write(std::string_view bytes, double stallSeconds) override {
    LineOutput output;
    double stallDeadline = MonotonicSeconds() + stallSeconds;
    while (!hungUp_ && output.written < bytes.size()) {
      const std::string_view rest = bytes.substr(output.written);
      const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
      if (n > 0) {
        output.written += static_cast<std::size_t>(n);
        stallDeadline = MonotonicSeconds() + stallSeconds;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        hungUp_ = true;  // EIO, ENXIO, EPIPE: the device is gone
        break;
      }
      const double left = stallDeadline - MonotonicSeconds();
      if (left <= 0.0) break;
      const short seen = PollFor(fd_.get(), POLLOUT, left);
      if ((seen & POLLOUT) == 0 && (seen & kGoneEvents) != 0) hungUp_ = true;
    }
    output.hungUp = hungUp_;
    return output;
  }

  std::size_t QueuedOutput() override {
    if (hungUp_) return 0;
    int queued = 0;
    if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
  }

  std::optional<std::uint64_t> OverrunCount() override {
    if (hungUp_ || !countsOverruns_) return std::nullopt;
    serial_icounter_struct counters{};
    if (::ioctl(fd_.get(), TIOCGICOUNT, &counters) != 0) {
      // Pseudo-terminals and many USB adapters keep no counters.
      if (ModemLinesRefused(errno)) countsOverruns_ = false;
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(static_cast<unsigned int>(counters.overrun)) +
           static_cast<std::uint64_t>(static_cast<unsigned int>(counters.buf_overrun));
  }

  std::size_t Release(double drainSeconds) override {
    if (!fd_.valid()) return 0;
    std::size_t left = 0;
    if (!hungUp_) {
      left = Drain(drainSeconds);
      // Untransmitted bytes would otherwise hold the close itself for the
      // driver's own closing wait.
      if (left > 0) ::tcflush(fd_.get(), TCOFLUSH);
      SetModemLine(fd_.get(), TIOCMBIC, TIOCM_DTR);
    }
    ::flock(fd_.get(), LOCK_UN);
    fd_.Reset();
    hungUp_ = true;
    return left;
  }

 private:
  bool GoneNow() const { return (PollFor(fd_.get(), POLLIN, 0.0) & kGoneEvents) != 0; }

  std::size_t Drain(double drainSeconds) {
    return DrainTransmitQueue(drainSeconds, hasModemLines_, [this] { return QueuedOutput(); });
  }

  UniqueFd fd_;
  RunLineRegistration ending_{fd_.get()};  // a signal's end discards what is queued
  bool hasModemLines_;
  bool hungUp_ = false;
  bool countsOverruns_ = true;
};

}  // namespace

termios RegisterLineSettings(const termios& current) {
  termios settings = current;
  ::cfmakeraw(&settings);
  settings.c_iflag = (settings.c_iflag & ~kInputFlagsCleared) | kInputFlagsSet;
  settings.c_oflag &= ~kOutputFlagsCleared;
  settings.c_cflag = (settings.c_cflag & ~(kControlFlagsCleared | CSIZE)) | kControlFlagsSet;
  settings.c_lflag &= ~kLocalFlagsCleared;
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  return settings;
}

void SleepSeconds(double seconds) {
  if (!(seconds > 0.0)) return;
  seconds = std::min(seconds, kLongestPollSeconds);
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const double whole = std::floor(seconds);
  timespec until = now;
  until.tv_sec += static_cast<time_t>(whole);
  until.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (until.tv_nsec >= 1'000'000'000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1'000'000'000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

std::unique_ptr<SerialLine> OpenLinuxLine(const std::string& device,
                                          const LinuxLineOptions& options) {
  const double started = MonotonicSeconds();

  // Without O_NONBLOCK the open would wait for carrier, which the register
  // never gives.
  int opened = -1;
  do {
    opened = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) Unavailable(device, SystemErrorText(errno));
  UniqueFd fd(opened);

  if (::isatty(fd.get()) != 1) Unavailable(device, "not a serial device");

  // The kernel raised RTS with the open; take it back before anything else.
  HoldModemLines(fd.get());

  TakeExclusiveUse(fd.get(), started + options.exclusiveUseWaitSeconds, device);
  DtrDroppedUnlessKept dtr(fd.get());

  termios current{};
  if (::tcgetattr(fd.get(), &current) != 0) Unavailable(device, SystemErrorText(errno));
  const termios wanted = RegisterLineSettings(current);
  if (::tcsetattr(fd.get(), TCSANOW, &wanted) != 0) Unavailable(device, SystemErrorText(errno));

  // Some drivers reset the modem lines when the settings change.
  const bool hasModemLines = HoldModemLines(fd.get());
  if (!hasModemLines && !ModemLinesRefused(errno)) Unavailable(device, SystemErrorText(errno));

  termios applied{};
  if (::tcgetattr(fd.get(), &applied) != 0) Unavailable(device, SystemErrorText(errno));
  if (!SettingsHold(applied)) Unavailable(device, "does not take 9600 baud, 8N1, raw");

  // A late answer to an earlier run must not pass for this run's answer.
  if (::tcflush(fd.get(), TCIFLUSH) != 0) Unavailable(device, SystemErrorText(errno));

  auto line = std::make_unique<LinuxLine>(std::move(fd), hasModemLines);
  dtr.Keep();
  return line;
}

}  // namespace velmorat
