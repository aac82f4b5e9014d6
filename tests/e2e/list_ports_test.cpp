// --list-ports with the real binary, in a mount namespace whose /dev holds
// a register's pseudo-terminal behind a /dev/serial/by-id link and a few
// ttyS ports sysfs tells apart: every device listed, none of them opened
// (an open raises a UART's modem lines).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/pty_pair.h"

namespace velmorat::testing {
namespace {

// Runs `program` in a mount namespace of its own after `prepare`.
ChildOptions InMountNamespace(const ChildOptions& program, const std::string& prepare) {
  ChildOptions wrapped = program;
  wrapped.program = "/usr/bin/unshare";
  wrapped.arguments = {"--mount", "--propagation", "private"};
  if (::geteuid() != 0) wrapped.arguments.push_back("--map-root-user");
  const std::vector<std::string> shell = {"/bin/sh", "-c", prepare + " && exec \"$0\" \"$@\"",
                                          program.program};
  wrapped.arguments.insert(wrapped.arguments.end(), shell.begin(), shell.end());
  wrapped.arguments.insert(wrapped.arguments.end(), program.arguments.begin(),
                           program.arguments.end());
  return wrapped;
}

// Counts the opens of one file, from outside the namespace.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(fd_ < 0 ? -1 : ::inotify_add_watch(fd_, path.c_str(), IN_OPEN)) {}
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ready() const { return watch_ >= 0; }
  int Opens() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    pollfd ready{fd_, POLLIN, 0};
    while (::poll(&ready, 1, 100) == 1) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int fd_;
  int watch_;
};

TEST(ListPorts, ListsTheMachinesSerialDevicesWithoutOpeningAny) {
  const TemporaryDirectory directory;
  PtyPair pty;
  OpenWatch watch(pty.SlavePath());
  ASSERT_TRUE(watch.Ready());
  const std::string dev = directory.File("dev");
  const std::string sys = directory.File("sys");
  const std::string q = "'";
  // A /dev of its own: the pseudo-terminal as a USB adapter with its by-id
  // link, an ACM port, and three ttyS of which sysfs says one has no UART.
  const std::string prepare =
      "mkdir " + q + dev + q + " && mount -t tmpfs tmpfs " + q + dev + q + " && cd " + q + dev + q +
      " && mkdir -p pts serial/by-id && touch ttyUSB0 ttyACM3 ttyS0 ttyS1 ttyS10 tty0 && "
      "mount --bind " +
      pty.SlavePath() +
      " ttyUSB0 && ln -s ../../ttyUSB0 serial/by-id/usb-Velmorat_Test_Register-if00-port0 && "
      "mount --rbind /dev/pts pts && cd / && mount --rbind " +
      q + dev + q +
      " /dev && mount -t tmpfs tmpfs /sys/class/tty && cd /sys/class/tty && "
      "mkdir ttyS0 ttyS1 ttyS10 && echo 4 > ttyS0/type && echo 0 > ttyS1/type && "
      "echo 4 > ttyS10/type && cd /";
  ChildOptions driver;
  driver.program = VELMORAT_BINARY;
  driver.arguments = {"-d", "/dev/ttyUSB0", "--list-ports"};
  driver.environment = {{"VELMORAT_COM1", ""},
                        {"VELMORAT_COM2", ""},
                        {"VELMORAT_COM5", pty.SlavePath()},
                        {"VELMORAT_COM6", "socket://127.0.0.1:1"},
                        {"VELMORAT_COM7", "/nonexistent/velmorat-com7"},
                        {"VELMORAT_COM8", "rfc2217://127.0.0.1:1"}};
  driver.workingDirectory = directory.path();
  const ChildResult result = RunChild(InMountNamespace(driver, prepare), 20);
  if (result.exitStatus != 0 && result.standardOutput.empty()) {
    GTEST_SKIP() << "no mount namespace with a /dev of its own here: " << result.standardError;
  }
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  // The ttyACM and ttyS names are plain files here: what a run would find
  // is no serial device. The network ports are named, never connected to.
  const std::string may = " (this user may open it)";
  const std::string file = " (not a serial device)";
  EXPECT_EQ(Lines(result.standardOutput),
            (std::vector<std::string>{
                "/dev/serial/by-id/usb-Velmorat_Test_Register-if00-port0 -> /dev/ttyUSB0" + may,
                "/dev/ttyUSB0" + may,
                "/dev/ttyACM3" + file,
                "/dev/ttyS0" + file,
                "/dev/ttyS10" + file,
                "COM1 /dev/ttyS0 (default)" + file,
                "COM2 /dev/ttyS1 (default)" + file,
                "COM5 " + pty.SlavePath() + " (VELMORAT_COM5)" + may,
                "COM6 socket://127.0.0.1:1 (VELMORAT_COM6) (network port)",
                "COM7 /nonexistent/velmorat-com7 (VELMORAT_COM7) (not there)",
                "COM8 rfc2217://127.0.0.1:1 (VELMORAT_COM8) (network port)",
                "--device /dev/ttyUSB0" + may,
            }));
  EXPECT_EQ(watch.Opens(), 0) << "--list-ports opened the register's line";
  // The watch itself sees an open.
  const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(watch.Opens(), 1);
}

// A machine without a serial device says so, and still lists the ports
// that the defaults name.
TEST(ListPorts, NoSerialDevicesFound) {
  const TemporaryDirectory directory;
  const std::string dev = directory.File("dev");
  const std::string q = "'";
  const std::string prepare = "mkdir " + q + dev + q + " && mount -t tmpfs tmpfs " + q + dev + q +
                              " && mount --rbind " + q + dev + q +
                              " /dev && mount -t tmpfs tmpfs /sys/class/tty";
  ChildOptions driver;
  driver.program = VELMORAT_BINARY;
  driver.arguments = {"--list-ports"};
  driver.environment = {{"VELMORAT_COM1", ""}, {"VELMORAT_COM2", ""}};
  driver.workingDirectory = directory.path();
  const ChildResult result = RunChild(InMountNamespace(driver, prepare), 20);
  if (result.exitStatus != 0 && result.standardOutput.empty()) {
    GTEST_SKIP() << "no mount namespace with a /dev of its own here: " << result.standardError;
  }
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(
      Lines(result.standardOutput),
      (std::vector<std::string>{"no serial devices found", "COM1 /dev/ttyS0 (default) (not there)",
                                "COM2 /dev/ttyS1 (default) (not there)"}));
}

// A device this user may not open: the run's own reason, with the hint of
// the device's group, as a run that tried it would say.
TEST(ListPorts, APermissionProblemGivesTheRunsGroupHint) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  PtyPair pty;
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0600), 0);
  const TemporaryDirectory directory;
  ::chmod(directory.path().c_str(), 0755);
  ChildOptions driver;
  driver.program = "/usr/bin/setpriv";
  driver.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", VELMORAT_BINARY,
                      "--list-ports"};
  driver.environment = {{"VELMORAT_COM5", pty.SlavePath()}};
  driver.workingDirectory = directory.path();
  const ChildResult result = RunChild(driver, 20);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string start = "COM5 " + pty.SlavePath() +
                            " (VELMORAT_COM5) (this user may not open it: Permission denied; the "
                            "device belongs to group ";
  const auto lines = Lines(result.standardOutput);
  const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& shown) {
    return shown.rfind("COM5 ", 0) == 0;
  });
  ASSERT_NE(line, lines.end()) << result.standardOutput;
  EXPECT_EQ(line->rfind(start, 0), 0u) << *line;
  EXPECT_NE(line->find("; is the user in it? a new login is needed after adding)"),
            std::string::npos)
      << *line;
}

}  // namespace
}  // namespace velmorat::testing
