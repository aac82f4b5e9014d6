// A device that is there and cannot be used ends the run at once: the
// record, one line naming the port, the device and the reason, and 69 with
// --exit-status, nothing sent. What may still pass is waited for within the
// window: a refused permission on a node made just now, a port that another
// program holds for itself, which the waiting line names from the first
// second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FaultRun;
using testing::kCommand;
using testing::kRecord;
using testing::Lines;
using testing::PtyPair;
using testing::ReadFile;
using testing::RunChild;
using testing::Stopwatch;
using testing::TemporaryDirectory;
using testing::WriteFile;

// The status of a device not opened or set up, with --exit-status.
constexpr int kDeviceUnusableStatus = 69;

// Far inside the 25-second window: the run did not wait for it.
constexpr double kAtOnceSeconds = 5.0;

const std::string kNotSent =
    "velmorat: COM2: not accepted: the device was never opened, nothing was sent; KASA.ERR left";

// The unprivileged user these runs are made as: root opens a device whatever
// its permissions say, and passes another program's TIOCEXCL by.
ChildOptions AsNobody(ChildOptions options) {
  std::vector<std::string> arguments = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        options.program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  options.arguments = arguments;
  options.program = "/usr/bin/setpriv";
  return options;
}

std::optional<std::string> NobodyUnavailable() {
  if (::geteuid() != 0) return "changing to another user needs root";
  if (::access("/usr/bin/setpriv", X_OK) != 0) return "no setpriv";
  return std::nullopt;
}

class UnusableDevice : public FaultRun {
 protected:
  // The run on `device`, with --exit-status or without.
  ChildOptions On(const std::string& device, bool exitStatus) const {
    ChildOptions options =
        exitStatus ? Driver(std::vector<std::string>{"--exit-status", kCommand}) : Driver(kCommand);
    options.environment = {{"VELMORAT_COM2", device}, {"VELMORAT_COM1", device}};
    return options;
  }

  // Ended at once with the record, the one line that starts with `said`,
  // and the status; nothing reached the register's line.
  void ExpectEndedAtOnce(const ChildResult& result, double seconds, const std::string& said,
                         bool exitStatus) {
    EXPECT_EQ(result.exitStatus, exitStatus ? kDeviceUnusableStatus : 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
    const std::vector<std::string> lines = Lines(result.standardError);
    ASSERT_EQ(lines.size(), 1u) << result.standardError;
    EXPECT_EQ(lines[0].rfind(said, 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("trying again"), std::string::npos) << lines[0];
    EXPECT_EQ(Record(), kRecord);
    EXPECT_LT(seconds, kAtOnceSeconds * testing::TimeScale());
  }
};

// A regular file and a directory: no terminal, never one.
TEST_F(UnusableDevice, NoSerialDeviceEndsTheRunAtOnce) {
  const TemporaryDirectory place;
  const std::string file = place.File("ttyS1");
  WriteFile(file, "what was in the file before the run\n");
  const std::string directory = place.File("ttyS2");
  std::filesystem::create_directory(directory);
  struct Case {
    std::string device;
    std::string reason;
  };
  for (const Case& c : {Case{file, "not a serial device"}, Case{directory, "Is a directory"}}) {
    for (const bool exitStatus : {false, true}) {
      SCOPED_TRACE(c.device + (exitStatus ? " --exit-status" : ""));
      ::unlink(directory_.File("KASA.ERR").c_str());
      const Stopwatch watch;
      const ChildResult result = RunChild(On(c.device, exitStatus), 30);
      ExpectEndedAtOnce(result, watch.Seconds(),
                        "velmorat: COM2: cannot use " + c.device + ": " + c.reason, exitStatus);
    }
  }
  EXPECT_EQ(ReadFile(file), "what was in the file before the run\n");
  EXPECT_EQ(peer_.ReadFor(0.1), "");
}

// A node whose permissions have stood for more than two seconds will not
// change by itself: the run ends at once, naming the device's group.
TEST_F(UnusableDevice, PermissionDeniedOnAnOldNodeEndsTheRunAtOnce) {
  if (const auto why = NobodyUnavailable()) GTEST_SKIP() << *why;
  ::chown(directory_.path().c_str(), 65534, 65534);
  ::chmod(peer_.devicePath().c_str(), 0600);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  const Stopwatch watch;
  const ChildResult result = RunChild(AsNobody(On(peer_.devicePath(), true)), 30);
  ExpectEndedAtOnce(result, watch.Seconds(),
                    "velmorat: COM2: cannot use " + peer_.devicePath() + ": Permission denied",
                    true);
  EXPECT_NE(result.standardError.find("; the device belongs to group "), std::string::npos)
      << result.standardError;
  EXPECT_EQ(peer_.ReadFor(0.1), "");
}

// A node made a moment ago (an adapter just plugged in) may still get its
// group: the run keeps trying, and takes the device once it may.
TEST_F(UnusableDevice, PermissionDeniedOnANodeMadeJustNowIsWaitedFor) {
  if (const auto why = NobodyUnavailable()) GTEST_SKIP() << *why;
  ::chown(directory_.path().c_str(), 65534, 65534);
  ::chmod(peer_.devicePath().c_str(), 0600);
  Child driver(AsNobody(On(peer_.devicePath(), true)));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(driver.Running()) << "the run ended on a permission that was still being set up";
  ::chmod(peer_.devicePath().c_str(), 0666);
  const std::optional<std::string> transmission = peer_.ReadTransmission(10);
  ASSERT_TRUE(transmission);
  EXPECT_EQ(testing::HexText(*transmission), testing::HexText(testing::CommandFrame() + "\r"));
  peer_.Send(testing::kEscAnswer);
  const ChildResult result = driver.Wait(10);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::vector<std::string> lines = Lines(result.standardError);
  ASSERT_EQ(lines.size(), 1u) << result.standardError;
  EXPECT_EQ(
      lines[0].rfind("velmorat: COM2: cannot use " + peer_.devicePath() + ": Permission denied", 0),
      0u)
      << lines[0];
  const std::string retrying = "; trying again until the window ends";
  EXPECT_EQ(lines[0].substr(lines[0].size() - retrying.size()), retrying);
  EXPECT_FALSE(Record());
}

bool StandardErrorToTerminal(const void* context) noexcept {
  return ::dup2(*static_cast<const int*>(context), STDERR_FILENO) == STDERR_FILENO;
}

// Another program holds the port for itself (TIOCEXCL): the waiting line
// says so from the first second, and the frame goes out once the port is
// free.
TEST_F(UnusableDevice, APortHeldWithTiocexclIsWaitedForAndNamedOnTheWaitingLine) {
  if (const auto why = NobodyUnavailable()) GTEST_SKIP() << *why;
  ::chown(directory_.path().c_str(), 65534, 65534);
  ::chmod(peer_.devicePath().c_str(), 0666);
  const int holder = ::open(peer_.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  PtyPair terminal;
  const int terminalFd = terminal.SlaveFd();
  ChildOptions options = AsNobody(On(peer_.devicePath(), true));
  options.beforeExec = StandardErrorToTerminal;
  options.beforeExecContext = &terminalFd;
  Child driver(options);
  const std::string shown = terminal.Receive(1.6);
  EXPECT_NE(shown.find("\rvelmorat: COM2: in use by another program, 25 s left\x1b[K"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\rvelmorat: COM2: in use by another program, 24 s left\x1b[K"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("waiting for the device"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("cannot use"), std::string::npos) << shown;
  EXPECT_TRUE(driver.Running());
  ::ioctl(holder, TIOCNXCL);
  ::close(holder);
  const std::optional<std::string> transmission = peer_.ReadTransmission(10);
  ASSERT_TRUE(transmission);
  EXPECT_EQ(testing::HexText(*transmission), testing::HexText(testing::CommandFrame() + "\r"));
  peer_.Send(testing::kEscAnswer);
  const ChildResult result = driver.Wait(10);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(Record());
}

}  // namespace
}  // namespace velmorat
