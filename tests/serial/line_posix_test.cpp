// The Linux line on a pseudo-terminal whose master side plays the register:
// the settings it leaves, the bytes on the wire, refused devices, exclusive
// use, and a peer that goes away.
#include "serial/line_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "serial/serial_channel.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

using testing::PtyPair;

// Generous: a pseudo-terminal moves bytes within microseconds.
constexpr double kArrivalSeconds = 5.0;

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

std::optional<Problem> OpenFailure(const std::string& device, LinuxLineOptions options = {}) {
  const auto line = OpenLinuxLine(device, options);
  if (line) return std::nullopt;
  return line.problem();
}

// The code of the failure an operation met, or 0 when it went through.
template <typename T>
int FailureCode(const Result<T>& result) {
  return result ? 0 : result.problem().failure.code;
}

Result<std::unique_ptr<SerialLine>> OpenSystemLinuxLine(const std::string& device) {
  return OpenLinuxLine(device);
}

class LinuxLineTest : public ::testing::Test {
 protected:
  void OpenChannel() { ASSERT_TRUE(channel_.Open(pty_.SlavePath(), OpenSystemLinuxLine)); }

  // Reads `count` bytes from channel 1; a failed read as minus its code.
  std::vector<int> ReadEach(std::size_t count) {
    std::vector<int> reads;
    while (reads.size() < count) {
      if (channel_.AwaitAnswer(kArrivalSeconds) != AnswerWait::kByteWaiting) break;
      const Result<unsigned char> byte = channel_.ReadByte();
      reads.push_back(byte ? *byte : -byte.problem().failure.code);
    }
    return reads;
  }

  PtyPair pty_;
  SerialChannel channel_;
};

TEST_F(LinuxLineTest, OpenSetsEveryFlagWhateverTheDriverHeldBefore) {
  termios stale{};
  ASSERT_EQ(::tcgetattr(pty_.SlaveFd(), &stale), 0);
  stale.c_cflag |= CRTSCTS | CSTOPB | PARENB | PARODD;
  stale.c_cflag = (stale.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7;
  stale.c_iflag |= IXON | IXOFF | IXANY | ISTRIP | IGNPAR | IGNBRK | BRKINT | ICRNL | INLCR;
  stale.c_oflag |= OPOST | ONLCR;
  stale.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  stale.c_cc[VMIN] = 1;
  stale.c_cc[VTIME] = 5;
  ::cfsetispeed(&stale, B1200);
  ::cfsetospeed(&stale, B1200);
  ASSERT_EQ(::tcsetattr(pty_.SlaveFd(), TCSANOW, &stale), 0);

  const auto line = OpenLinuxLine(pty_.SlavePath());
  termios t{};
  ASSERT_EQ(::tcgetattr(pty_.SlaveFd(), &t), 0);

  struct Flag {
    const char* name;
    tcflag_t field;
    tcflag_t bits;
    bool set;
  };
  const std::vector<Flag> flags = {
      {"CREAD", t.c_cflag, CREAD, true},    {"CLOCAL", t.c_cflag, CLOCAL, true},
      {"HUPCL", t.c_cflag, HUPCL, true},    {"PARENB", t.c_cflag, PARENB, false},
      {"CSTOPB", t.c_cflag, CSTOPB, false}, {"CRTSCTS", t.c_cflag, CRTSCTS, false},
      {"INPCK", t.c_iflag, INPCK, true},    {"PARMRK", t.c_iflag, PARMRK, true},
      {"IGNPAR", t.c_iflag, IGNPAR, false}, {"ISTRIP", t.c_iflag, ISTRIP, false},
      {"IGNBRK", t.c_iflag, IGNBRK, false}, {"BRKINT", t.c_iflag, BRKINT, false},
      {"IXON", t.c_iflag, IXON, false},     {"IXOFF", t.c_iflag, IXOFF, false},
      {"IXANY", t.c_iflag, IXANY, false},   {"ICRNL", t.c_iflag, ICRNL, false},
      {"INLCR", t.c_iflag, INLCR, false},   {"OPOST", t.c_oflag, OPOST, false},
      {"ICANON", t.c_lflag, ICANON, false}, {"ECHO", t.c_lflag, ECHO, false},
      {"ISIG", t.c_lflag, ISIG, false},     {"IEXTEN", t.c_lflag, IEXTEN, false},
  };
  for (const auto& flag : flags) {
    EXPECT_EQ((flag.field & flag.bits) != 0, flag.set) << flag.name;
  }
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(LinuxLineTest, TheWireCarriesTheFrameUnchangedAndOneCr) {
  OpenChannel();
  const std::vector<Text> frames = {
      std::string("\x02\x09\x0A\x0D\x1A\x11\x13\xFF\x80\xFE\x00\x08\x03", 13),
      std::string(300, '\xFF') + "\x0A\x0D",
      "",
  };
  for (const auto& frame : frames) {
    ASSERT_TRUE(channel_.SendFrame(frame));
    ASSERT_TRUE(channel_.SendFrame(frame));
    const std::string expected = frame + "\r" + frame + "\r";
    EXPECT_EQ(pty_.Receive(kArrivalSeconds, expected.size()), expected);
  }
  EXPECT_EQ(pty_.Receive(0.05), "");
}

TEST_F(LinuxLineTest, EveryReceivedByteValueArrivesOnceAndUnchanged) {
  OpenChannel();
  std::string all;
  for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
  all += "\xFF\xFF\x1A\x11\x13";
  pty_.Send(all);
  std::vector<int> expected;
  for (const char c : all) expected.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(ReadEach(expected.size()), expected);
  EXPECT_FALSE(*channel_.ByteWaiting());
}

TEST_F(LinuxLineTest, BytesSentBeforeTheOpenAreNeverSeen) {
  pty_.Send("late answer of an earlier run\x1B\x15");
  OpenChannel();
  EXPECT_FALSE(*channel_.ByteWaiting());
  pty_.Send("\x1B");
  EXPECT_EQ(ReadEach(1), std::vector<int>{0x1B});
}

// A refused permission is the usual trouble when a till is set up: the
// reason says where to look. (A test run as root cannot meet the refusal
// itself, since root opens the device whatever its permissions say.)
TEST(LinuxLineRefusal, APermissionRefusalSaysWhereToLook) {
  const std::string denied = std::generic_category().message(EACCES);
  struct Case {
    int error;
    std::string group;
    std::string text;
  };
  const std::vector<Case> cases = {
      {EACCES, "dialout",
       denied + "; the device belongs to group dialout; is the user in it? a new login is "
                "needed after adding"},
      {EACCES, "uucp",
       denied + "; the device belongs to group uucp; is the user in it? a new login is needed "
                "after adding"},
      {EACCES, "", denied},
      {ENOENT, "dialout", std::generic_category().message(ENOENT)},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenRefusalText(c.error, c.group), c.text) << c.group;
}

// A refused permission is worth waiting for only on a node made or changed
// within the last two seconds (an adapter just plugged in, before the system
// has set its group); judged on the system clock, to the nanosecond.
TEST(LinuxLineRefusal, APermissionMayStillBeGivenOnlyOnAFreshNode) {
  struct Case {
    timespec changed;
    timespec now;
    bool mayBeGiven;
  };
  const Case cases[] = {
      {{1000, 0}, {1000, 0}, true},
      {{1000, 0}, {1001, 999'999'999}, true},
      {{1000, 500'000'000}, {1002, 400'000'000}, true},
      {{1000, 0}, {1002, 0}, false},
      {{1000, 0}, {5000, 0}, false},
      // A clock set back since the node was made: within two seconds
      // either way.
      {{1000, 0}, {999, 0}, true},
      {{5000, 0}, {1000, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PermissionMayStillBeGiven(c.changed, c.now), c.mayBeGiven)
        << c.changed.tv_sec << "." << c.changed.tv_nsec << " at " << c.now.tv_sec << "."
        << c.now.tv_nsec;
  }
}

// What may pass is transient; what is there and no serial port is not.
TEST(LinuxLineRefusal, OnlyADeviceThatIsNotThereIsWorthWaitingFor) {
  char directory[] = "/tmp/velmorat-serial-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string file = std::string(directory) + "/plain-file";
  std::ofstream(file) << "not a port";
  const struct {
    std::string device;
    bool transient;
  } cases[] = {{file, false},
               {std::string(directory), false},
               {"/dev/null", false},
               {std::string(directory) + "/ttyUSB7", true},
               {"/nonexistent/ttyS9", true}};
  for (const auto& c : cases) {
    const auto failure = OpenFailure(c.device);
    ASSERT_TRUE(failure.has_value()) << c.device;
    EXPECT_EQ(failure->transient, c.transient) << c.device;
  }
  ::unlink(file.c_str());
  ::rmdir(directory);
}

// What a forked child wrote on the pipe `report` until it ended, its write
// end closed on this side first; the child is then reaped.
std::string ReportOfChild(pid_t child, int report[2]) {
  ::close(report[1]);
  std::string said;
  char chunk[256];
  for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
    said.append(chunk, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
}

// Another program that holds the port with TIOCEXCL makes the open refuse
// with EBUSY: it is waited for as for the lock, and told. Root passes
// TIOCEXCL by, so the refusal is met in a child without that privilege.
TEST_F(LinuxLineTest, APortHeldWithTiocexclIsWaitedForAndTold) {
  // Open to everyone, so that only the exclusive use keeps the child out.
  ASSERT_EQ(::chmod(pty_.SlavePath().c_str(), 0666), 0);
  const int holder = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string said;
    LinuxLineOptions options;
    options.exclusiveUseWaitSeconds = 0.3;
    options.portHeld = [&said](double left) {
      if (said.empty()) said = left > 0.0 && left <= 0.3 ? "told" : "told wrong";
    };
    const auto line = OpenLinuxLine(pty_.SlavePath(), options);
    said += line ? std::string(" opened") : " " + line.problem().detail;
    static_cast<void>(::write(report[1], said.data(), said.size()));
    ::_exit(0);
  }
  const std::string said = ReportOfChild(child, report);
  ::close(holder);
  EXPECT_EQ(said, "told " + pty_.SlavePath() + ": in use by another program");
}

TEST(LinuxLineRefusal, WhatIsNoSerialPortIsUnavailableAndLeaksNothing) {
  char directory[] = "/tmp/velmorat-serial-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string file = std::string(directory) + "/plain-file";
  std::ofstream(file) << "not a port";
  const int before = OpenDescriptors();
  for (const std::string& device :
       {file, std::string(directory), std::string("/dev/null"), file + "/missing",
        std::string("/nonexistent/ttyS9"), std::string()}) {
    const auto failure = OpenFailure(device);
    ASSERT_TRUE(failure.has_value()) << device;
    EXPECT_EQ(failure->failure.code, 68) << device;
    EXPECT_NE(failure->detail.find(device), std::string::npos) << failure->detail;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  ::unlink(file.c_str());
  ::rmdir(directory);
}

TEST_F(LinuxLineTest, ASecondOpenerWaitsForTheFirstToRelease) {
  OpenChannel();
  std::atomic<bool> released = false;
  std::atomic<bool> obtainedBeforeRelease = false;
  std::unique_ptr<SerialLine> second;
  std::thread opener([&] {
    auto opened = OpenLinuxLine(pty_.SlavePath());
    if (opened) second = std::move(*opened);
    obtainedBeforeRelease = !released;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  released = true;
  ASSERT_TRUE(channel_.Close());
  opener.join();
  EXPECT_NE(second, nullptr);
  EXPECT_FALSE(obtainedBeforeRelease);
}

TEST_F(LinuxLineTest, APortHeldBeyondTheWaitIsUnavailable) {
  OpenChannel();
  const int before = OpenDescriptors();
  const auto failure = OpenFailure(pty_.SlavePath(), {0.2, {}, {}});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->failure.code, 68);
  EXPECT_EQ(OpenDescriptors(), before);
  // The holder's line is untouched by the refused open.
  ASSERT_TRUE(channel_.SendFrame("still mine"));
  EXPECT_EQ(pty_.Receive(kArrivalSeconds, 11), "still mine\r");
}

TEST_F(LinuxLineTest, APeerThatGoesAwayLeavesTheChannelWithoutALineWithoutSpinning) {
  struct Case {
    const char* name;
    std::function<int(SerialChannel&)> firstOperation;  // failure code it meets
  };
  const std::vector<Case> cases = {
      {"test", [](SerialChannel& c) { return FailureCode(c.ByteWaiting()); }},
      {"read", [](SerialChannel& c) { return FailureCode(c.ReadByte()); }},
      {"send", [](SerialChannel& c) { return FailureCode(c.SendFrame("frame")); }},
      // The wait ends at once; the hang-up shows at the wait or at the test
      // after it.
      {"wait then test",
       [](SerialChannel& c) {
         if (c.AwaitAnswer(kArrivalSeconds) == AnswerWait::kHungUp) return 57;
         return FailureCode(c.ByteWaiting());
       }},
  };
  for (const auto& c : cases) {
    PtyPair pty;
    SerialChannel channel;
    ASSERT_TRUE(channel.Open(pty.SlavePath(), OpenSystemLinuxLine));
    pty.CloseMaster();
    const double started = MonotonicSeconds();
    EXPECT_EQ(c.firstOperation(channel), 57) << c.name;
    EXPECT_LT(MonotonicSeconds() - started, 2.0) << c.name;
    EXPECT_FALSE(channel.HasLine()) << c.name;
    EXPECT_EQ(FailureCode(channel.ByteWaiting()), 52) << c.name;
  }
}

// The group is the node's own, as the system names it.
TEST(LinuxLineRefusal, TheGroupNamedIsTheDevicesOwn) {
  PtyPair pty;
  for (const std::string& device : {pty.SlavePath(), std::string("/dev/null")}) {
    struct stat node {};
    ASSERT_EQ(::stat(device.c_str(), &node), 0);
    const group* owner = ::getgrgid(node.st_gid);
    EXPECT_EQ(DeviceGroupName(device),
              owner != nullptr ? std::string(owner->gr_name) : std::to_string(node.st_gid))
        << device;
  }
  EXPECT_EQ(DeviceGroupName("/nonexistent/ttyS9"), std::nullopt);
}

// What the open of `device` says in a child of a session of its own (so that
// no terminal is its controlling one) whose descriptor `stream` is
// `terminal`: the refusal's detail, or "opened".
std::string OpenAsStreamOfAnotherSession(const std::string& device, int stream, int terminal) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    if (::dup2(terminal, stream) < 0) ::_exit(2);
    const auto line = OpenLinuxLine(device, {0.2, {}, {}});
    const std::string said = line ? std::string("opened") : line.problem().detail;
    static_cast<void>(::write(report[1], said.data(), said.size()));
    ::_exit(0);
  }
  return ReportOfChild(child, report);
}

// A terminal that is one of the run's standard streams is the user's, even
// when it is not the run's controlling terminal: it is refused before its
// settings or its modem lines change, by what it is, not by its name.
TEST(LinuxLineRefusal, ATerminalThatIsAStandardStreamIsNoRegisterLine) {
  struct Case {
    int stream;
    const char* reason;
  };
  for (const Case& c : {Case{STDIN_FILENO, "is this run's standard input"},
                        Case{STDOUT_FILENO, "is this run's standard output"},
                        Case{STDERR_FILENO, "is this run's standard error"}}) {
    PtyPair pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &before), 0);
    // Held by another program: a refusal that came after the wait for the
    // port would say "in use" instead.
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string link = ::testing::TempDir() + "velmorat-stream-link";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
    for (const std::string& device : {pty.SlavePath(), link}) {
      EXPECT_EQ(OpenAsStreamOfAnotherSession(device, c.stream, pty.SlaveFd()),
                device + ": " + c.reason);
    }
    // The master side stands for the same line.
    EXPECT_EQ(OpenAsStreamOfAnotherSession(pty.SlavePath(), c.stream, pty.MasterFd()),
              pty.SlavePath() + ": " + c.reason);
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &after), 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.reason;
    ::close(holder);
    ::unlink(link.c_str());
  }
  // Another terminal on a stream changes nothing.
  PtyPair line;
  PtyPair other;
  EXPECT_EQ(OpenAsStreamOfAnotherSession(line.SlavePath(), STDERR_FILENO, other.SlaveFd()),
            "opened");
}

}  // namespace
}  // namespace velmorat
