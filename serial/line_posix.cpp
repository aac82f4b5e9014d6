#include "serial/line_posix.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/descriptor_posix.h"
#include "base/end_request.h"
#include "base/poll_posix.h"
#include "base/result.h"
#include "base/system_error_text.h"
#include "serial/bounds.h"
#include "serial/line_drain.h"
#include "serial/port_claim.h"

namespace velmorat {

namespace {

// Reads per look: the driver's buffer holds a few kilobytes.
constexpr int kMostReadsPerTake = 16;
constexpr std::size_t kReadChunk = 4096;

constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

// Why the device cannot serve as the register's line: the device, then the
// reason, as the caller is told it.
Problem Unavailable(const std::string& device, const std::string& why) {
  return Problem{failures::kDeviceUnavailable, device + ": " + why};
}

// 68 naming `device` when the terminal on `fd` is the run's own.
Result<Done> NotTheRunsOwnTerminal(int fd, const std::string& device) {
  // The kernel's own answer: it names a terminal that is the controlling
  // terminal of this run's session, whatever name it was opened by.
  if (::tcgetsid(fd) != -1) return Unavailable(device, "is the terminal this run was started from");
  const std::vector<dev_t> line = TerminalIdentities(fd);
  const struct {
    int fd;
    const char* text;
  } streams[] = {{STDIN_FILENO, "is this run's standard input"},
                 {STDOUT_FILENO, "is this run's standard output"},
                 {STDERR_FILENO, "is this run's standard error"}};
  for (const auto& stream : streams) {
    for (const dev_t identity : TerminalIdentities(stream.fd)) {
      if (std::find(line.begin(), line.end(), identity) != line.end()) {
        return Unavailable(device, stream.text);
      }
    }
  }
  return Done{};
}

Deadline AfterSeconds(double seconds) {
  return std::isfinite(seconds) ? Deadline::FromNow(seconds) : Deadline::Never();
}

// A modem-control request; false when the device has no modem lines (a
// pseudo-terminal or a gadget port answers EINVAL or ENOTTY).
bool SetModemLine(int fd, unsigned long request, int line) {
  return ::ioctl(fd, request, &line) == 0;
}

bool ModemLinesRefused(int error) { return error == EINVAL || error == ENOTTY; }

// One try at the port: flock(2), which another run of the driver holds for
// its whole exchange.
Result<bool> TryExclusiveUse(int fd, const std::string& device) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return false;
    return Unavailable(device, "cannot be locked: " + SystemErrorText(error));
  }
}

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

// The settings as the driver reports them back, in a technician's words.
std::string SettingsText(const termios& applied, bool hasModemLines) {
  std::string text = ::cfgetospeed(&applied) == B9600 ? "9600 baud " : "another speed ";
  text += (applied.c_cflag & CSIZE) == CS8 ? '8' : '?';
  text += (applied.c_cflag & PARENB) != 0 ? ((applied.c_cflag & PARODD) != 0 ? 'O' : 'E') : 'N';
  text += (applied.c_cflag & CSTOPB) != 0 ? '2' : '1';
  const bool hardwareFlow = (applied.c_cflag & CRTSCTS) != 0;
  const bool softwareFlow = (applied.c_iflag & (IXON | IXOFF)) != 0;
  text += hardwareFlow || softwareFlow ? ", flow control on" : ", no flow control";
  text += hasModemLines ? ", DTR on, RTS off" : ", no modem lines (a pseudo-terminal)";
  return text;
}

class LinuxLine final : public SerialLine {
 public:
  LinuxLine(UniqueFd fd, bool hasModemLines, LineFacts facts, const EndRequest& endRequest)
      : fd_(std::move(fd)),
        hasModemLines_(hasModemLines),
        facts_(std::move(facts)),
        endRequest_(endRequest) {}

  LineFacts Facts() const override { return facts_; }

  LineInput TakeArrived() override {
    LineInput input;
    char chunk[kReadChunk];
    for (int reads = 0; !hungUp_ && reads < kMostReadsPerTake; ++reads) {
      const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n > 0) {
        input.bytes.append(chunk, static_cast<std::size_t>(n));
        // A read that did not fill the chunk took all there was; a read
        // more would only find nothing, and a hang-up shows at the next
        // take all the same.
        if (static_cast<std::size_t>(n) < sizeof chunk) break;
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
    const int seen = PollUntil(fd_.get(), POLLIN, AfterSeconds(timeoutSeconds), endRequest_);
    // Input that came before a hang-up is taken first; the take then tells.
    if ((seen & POLLIN) != 0) return LineEvent::kReadable;
    if ((seen & kPollEndRequested) != 0) return LineEvent::kEndRequested;
    if ((seen & kGoneEvents) != 0) {
      hungUp_ = true;
      return LineEvent::kHungUp;
    }
    return LineEvent::kTimedOut;
  }

  LineOutput Transmit(std::string_view bytes, double boundSeconds) override {
    LineOutput output;
    const Deadline end = AfterSeconds(boundSeconds);
    while (!hungUp_ && output.written < bytes.size()) {
      // Whatever came in up to here came before this transmission's CR was
      // queued. The kernel's input queue is flushed right before each write,
      // not after the last one: an answer that comes while the CR is being
      // written is the register's answer to it.
      if (::tcflush(fd_.get(), TCIFLUSH) != 0 && errno != EINTR) {
        hungUp_ = true;  // EIO: the device is gone
        break;
      }
      const std::string_view rest = bytes.substr(output.written);
      const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
      if (n > 0) {
        output.written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        hungUp_ = true;  // EIO, ENXIO, EPIPE: the device is gone
        break;
      }
      if (end.Reached()) break;
      const int seen = PollUntil(fd_.get(), POLLOUT, end, endRequest_);
      if ((seen & POLLOUT) == 0 && (seen & kGoneEvents) != 0) hungUp_ = true;
      if ((seen & POLLOUT) == 0 && (seen & kPollEndRequested) != 0) {
        output.endRequested = true;
        break;
      }
    }
    output.hungUp = hungUp_;
    return output;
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

  Result<Done> Release(bool answered) override {
    if (!fd_.valid()) return Done{};
    std::size_t left = 0;
    if (!hungUp_) {
      ClosingLine closing;
      closing.drained = {[this] { return QueuedOutput(); }, hasModemLines_, MonotonicSeconds,
                         [this](double seconds) { WaitUnlessEndRequested(endRequest_, seconds); },
                         [this] { return endRequest_.Requested(); }};
      // Untransmitted bytes would otherwise hold the close itself for the
      // driver's own closing wait.
      closing.discardQueued = [this] { ::tcflush(fd_.get(), TCOFLUSH); };
      // HUPCL drops DTR at the last close too, but only at the last: a
      // descriptor that another program inherited would keep the line up.
      if (hasModemLines_)
        closing.dropDtr = [this] { SetModemLine(fd_.get(), TIOCMBIC, TIOCM_DTR); };
      left = DrainForClose(closing, answered);
    }
    // The close gives up the exclusive use: the lock belongs to this open
    // file description alone (O_CLOEXEC, never duplicated), so no unlock is
    // needed before it.
    fd_.Reset();
    hungUp_ = true;
    return EveryByteLeft(left);
  }

 private:
  bool GoneNow() const {
    pollfd watched{fd_.get(), POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & kGoneEvents) != 0;
  }

  // Bytes handed over and not yet transmitted; 0 when the driver cannot tell.
  std::size_t QueuedOutput() {
    if (hungUp_) return 0;
    int queued = 0;
    if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
  }

  UniqueFd fd_;
  bool hasModemLines_;
  LineFacts facts_;
  EndRequest endRequest_;
  bool hungUp_ = false;
  bool countsOverruns_ = true;
};

}  // namespace

std::vector<dev_t> TerminalIdentities(int fd) {
  struct stat node {};
  if (::fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode)) return {};
  std::vector<dev_t> identities{node.st_rdev};
  // The kernel gives its own 32-bit form of the number.
  unsigned int behind = 0;
  if (::ioctl(fd, TIOCGDEV, &behind) == 0) {
    identities.push_back(
        makedev((behind & 0xfff00U) >> 8, (behind & 0xffU) | ((behind >> 12) & 0xfff00U)));
  }
  return identities;
}

bool TerminalIsDevice(int fd, const std::string& device) {
  // The descriptor first: redirected to a file or a pipe, it is no device,
  // and the name need not be looked at.
  const std::vector<dev_t> identities = TerminalIdentities(fd);
  if (identities.empty()) return false;
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  return std::find(identities.begin(), identities.end(), node.st_rdev) != identities.end();
}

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

std::string OpenRefusalText(int error, const std::optional<std::string>& deviceGroup) {
  std::string text = SystemErrorText(error);
  // A serial device is opened through its group; which one differs from
  // system to system, so the hint names the device's own.
  if (error == EACCES && deviceGroup && !deviceGroup->empty()) {
    text += "; the device belongs to group " + *deviceGroup +
            "; is the user in it? a new login is needed after adding";
  }
  return text;
}

std::optional<std::string> DeviceGroupName(const std::string& device) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) return std::nullopt;
  // The group file itself rather than the system's group lookup: the
  // driver is linked statically, where that lookup needs shared libraries
  // of the very version it was built with. Serial devices' groups are
  // local ones.
  std::ifstream groups("/etc/group");
  std::string entry;
  while (std::getline(groups, entry)) {
    const std::size_t nameEnd = entry.find(':');
    const std::size_t passwordEnd =
        nameEnd == std::string::npos ? nameEnd : entry.find(':', nameEnd + 1);
    if (passwordEnd == std::string::npos) continue;
    const std::size_t idEnd = entry.find(':', passwordEnd + 1);
    if (entry.substr(passwordEnd + 1, idEnd - passwordEnd - 1) == std::to_string(node.st_gid))
      return entry.substr(0, nameEnd);
  }
  return std::to_string(node.st_gid);
}

bool PermissionMayStillBeGiven(const timespec& nodeChanged, const timespec& now) {
  const double age = static_cast<double>(now.tv_sec - nodeChanged.tv_sec) +
                     static_cast<double>(now.tv_nsec - nodeChanged.tv_nsec) / 1e9;
  // A clock set back since the node changed counts the same either way.
  return age > -kFreshNodeSeconds && age < kFreshNodeSeconds;
}

namespace {

// A refused permission on a node made or changed just now (an adapter
// plugged in a moment ago) may still be given: the system sets the
// device's group and mode only after it has made the node.
bool PermissionStillBeingSetUp(const std::string& device) {
  struct stat node {};
  timespec now{};
  if (::stat(device.c_str(), &node) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
    return false;
  return PermissionMayStillBeGiven(node.st_ctim, now);
}

// One try at opening the device: true with `fd` holding it, false when
// another program holds the port for itself (TIOCEXCL), which is waited for
// as for the lock, or why the device cannot be opened.
Result<bool> TryOpenDevice(const std::string& device, UniqueFd& fd) {
  // Without O_NONBLOCK the open would wait for carrier, which the register
  // never gives.
  int opened = -1;
  do {
    opened = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened >= 0) {
    fd.Reset(opened);
    return true;
  }
  const int error = errno;
  if (error == EBUSY) return false;
  Problem refused = Unavailable(
      device, OpenRefusalText(error, error == EACCES ? DeviceGroupName(device) : std::nullopt));
  // No device at the name, or none behind it (an adapter unplugged): it
  // may come back while the run waits; so may the permission of a node
  // made just now. Anything else will not pass by itself.
  refused.transient = error == ENOENT || error == ENODEV || error == ENXIO ||
                      (error == EACCES && PermissionStillBeingSetUp(device));
  return refused;
}

}  // namespace

Result<std::unique_ptr<SerialLine>> OpenLinuxLine(const std::string& device,
                                                  const LinuxLineOptions& options) {
  ExclusiveUseWait exclusiveUse;
  exclusiveUse.end = Deadline::FromNow(options.exclusiveUseWaitSeconds);
  exclusiveUse.endRequest = options.endRequest;
  exclusiveUse.held = options.portHeld;

  UniqueFd fd;
  const Result<double> openWaited = WaitForExclusiveUse(
      device, exclusiveUse, [&fd, &device] { return TryOpenDevice(device, fd); });
  if (!openWaited) return openWaited.problem();

  // The settings the line had serve as the test that it is a terminal at
  // all: one request instead of two.
  termios current{};
  if (::tcgetattr(fd.get(), &current) != 0) {
    return Unavailable(
        device, errno == ENOTTY ? std::string("not a serial device") : SystemErrorText(errno));
  }

  // The user's own terminal is no register line: setting it up would change
  // the terminal under the user's feet, would stop a background job for
  // good, and would put the frame among what the user reads. Outside the
  // session's terminal (a run under setsid) the standard streams can still
  // be that terminal. This comes before any request that changes the line.
  if (const Result<Done> notOwn = NotTheRunsOwnTerminal(fd.get(), device); !notOwn)
    return notOwn.problem();

  // The kernel raised RTS with the open; take it back before anything else
  // (the wait for the exclusive use may be long). A device that refuses has
  // no modem lines at all (a pseudo-terminal), and none is asked again.
  bool hasModemLines = SetModemLine(fd.get(), TIOCMBIC, TIOCM_RTS);
  if (!hasModemLines && !ModemLinesRefused(errno))
    return Unavailable(device, SystemErrorText(errno));

  LineFacts facts;
  const Result<double> waited = WaitForExclusiveUse(
      device, exclusiveUse, [&fd, &device] { return TryExclusiveUse(fd.get(), device); });
  if (!waited) return waited.problem();
  facts.exclusiveUseWaitSeconds = *openWaited + *waited;
  std::function<void()> dropDtr;
  if (hasModemLines) dropDtr = [line = fd.get()] { SetModemLine(line, TIOCMBIC, TIOCM_DTR); };
  DtrDroppedUnlessKept dtr(std::move(dropDtr));

  const termios wanted = RegisterLineSettings(current);
  if (::tcsetattr(fd.get(), TCSANOW, &wanted) != 0)
    return Unavailable(device, SystemErrorText(errno));

  // A port that leaves speed 0 raises RTS and DTR with the new settings:
  // RTS is taken back once more, and DTR raised where it was not.
  if (hasModemLines && !(SetModemLine(fd.get(), TIOCMBIC, TIOCM_RTS) &&
                         SetModemLine(fd.get(), TIOCMBIS, TIOCM_DTR))) {
    return Unavailable(device, SystemErrorText(errno));
  }

  termios applied{};
  if (::tcgetattr(fd.get(), &applied) != 0) return Unavailable(device, SystemErrorText(errno));
  if (!SettingsHold(applied)) return Unavailable(device, "does not take 9600 baud, 8N1, raw");
  facts.settings = SettingsText(applied, hasModemLines);
  facts.settingsReadBack = true;
  facts.modemLines = hasModemLines;
  if (int modemState = 0; hasModemLines && ::ioctl(fd.get(), TIOCMGET, &modemState) == 0) {
    facts.dtrOn = (modemState & TIOCM_DTR) != 0;
    facts.rtsOn = (modemState & TIOCM_RTS) != 0;
  }

  // A late answer to an earlier run must not pass for this run's answer
  // (each transmission discards input again right before it goes out).
  if (::tcflush(fd.get(), TCIFLUSH) != 0) return Unavailable(device, SystemErrorText(errno));

  auto line = std::make_unique<LinuxLine>(std::move(fd), hasModemLines, std::move(facts),
                                          options.endRequest);
  dtr.Keep();
  return std::unique_ptr<SerialLine>(std::move(line));
}

}  // namespace velmorat
