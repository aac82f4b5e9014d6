// --check PORT with the real binary on pseudo-terminals: the open of a run
// told step by step, nothing on the line, no record ever; the waits of a
// run (a device that comes late, a port another run holds, the window for
// one that never comes) and a signal during them; its own statuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FaultRun;
using testing::kCommand;
using testing::kEscAnswer;
using testing::kRecord;
using testing::Lines;
using testing::RunChild;
using testing::Stopwatch;
using Args = std::vector<std::string>;

class WiringCheck : public FaultRun {
 protected:
  // What a check that passes on the peer's pseudo-terminal tells.
  std::vector<std::string> PassedLines(const std::string& com) const {
    const std::string at = "velmorat: " + com + ": ";
    return {at + peer_.devicePath() + ": opened", at + "9600 8N1, no flow control: read back",
            at + "no modem-control lines: a pseudo-terminal or a bridge",
            at + "check passed: a run can use " + peer_.devicePath()};
  }
};

TEST_F(WiringCheck, PassesOnAPseudoTerminalAndSendsNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* com;
    bool exitStatusVariable = false;
  };
  const std::string device = peer_.devicePath();
  const std::vector<Case> cases = {
      {"--check PORT", {"--check", "2"}, "COM2"},
      {"--check=PORT", {"--check=2"}, "COM2"},
      {"PORT read as a command's port field", {"--check", " 2.0 "}, "COM2"},
      {"-d on a port without its variable", {"-d", device, "--check", "7"}, "COM7"},
      {"-d on a port past 99", {"--device=" + device, "--check", "150"}, "COM150"},
      {"--exit-status", {"--exit-status", "--check", "2"}, "COM2"},
      {"VELMORAT_EXIT_STATUS=1", {"--check", "2"}, "COM2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildOptions options = Driver(c.arguments);
    if (c.exitStatusVariable) options.environment.emplace_back("VELMORAT_EXIT_STATUS", "1");
    const ChildResult result = RunChild(options, 20);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(Lines(result.standardError), PassedLines(c.com));
    EXPECT_FALSE(Record());
    EXPECT_EQ(peer_.ReadFor(0.05), "");
  }
}

// A record that an earlier run left stays as it is: the check neither
// writes one nor takes one back.
TEST_F(WiringCheck, LeavesARecordThereAsItIs) {
  testing::WriteFile(directory_.File("KASA.ERR"), "earlier\n");
  const ChildResult result = RunChild(Driver(Args{"--check", "2"}), 20);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), "earlier\n");
}

TEST_F(WiringCheck, OptionsThatMakeNoCheckAreAnOptionsError) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string error;
    bool recorded = false;  // a command was given: as for every options error
  };
  const std::string see = "; see velmorat --help";
  const std::vector<Case> cases = {
      {"a command after it",
       {"--check", "2", kCommand},
       "velmorat: --check takes no command, yet \"2;2;1;Quorvelantis\" follows it" + see,
       true},
      {"a word after it",
       {"--check", "2", "now"},
       "velmorat: --check takes no command, yet \"now\" follows it" + see},
      {"with --dry-run",
       {"-n", "--check", "2"},
       "velmorat: --check and --dry-run do not go together: the check sends nothing and the "
       "dry run opens no device" +
           see},
      {"no value", {"--check"}, "velmorat: option --check needs a value (PORT)" + see},
      {"not a number",
       {"--check", "COM2"},
       "velmorat: --check PORT \"COM2\" is not a number" + see},
      {"port 0",
       {"--check", "0"},
       "velmorat: --check PORT \"0\" is no port: ports count from 1" + see},
      {"a negative port",
       {"-d", "/dev/null", "--check", "-3"},
       "velmorat: --check PORT \"-3\" is no port: ports count from 1" + see},
      {"past 99 without -d",
       {"--check", "100"},
       "velmorat: --check PORT \"100\" is none of the ports 1 to 99 (any from 1 with --device)" +
           see},
      {"past a small integer",
       {"-d", "/dev/null", "--check", "40000"},
       "velmorat: --check PORT \"40000\" is out of range for its field" + see},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = RunChild(Driver(c.arguments), 20);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, c.error + "\n");
    EXPECT_EQ(Record().has_value(), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(Record(), kRecord);
    }
    EXPECT_EQ(peer_.ReadFor(0.0), "");
    std::filesystem::remove(directory_.File("KASA.ERR"));
  }
}

TEST_F(WiringCheck, APortWithoutADeviceIsUnusableAtOnce) {
  const Stopwatch watch;
  const ChildResult result = RunChild(Driver(Args{"--check", "5"}), 20);
  EXPECT_LT(watch.Seconds(), 5.0);
  EXPECT_EQ(result.exitStatus, 69);
  EXPECT_EQ(result.standardError,
            "velmorat: COM5: check failed: port 5 has no device; set VELMORAT_COM5 to the device "
            "of COM5\n");
  EXPECT_FALSE(Record());
}

// A device that is not there yet is tried again, as a run tries it: an
// adapter plugged in within the window passes.
TEST_F(WiringCheck, ADeviceThatComesWithinTheWindowPasses) {
  const std::string link = directory_.File("ttyUSB9");
  ChildOptions options = Driver(Args{"--check", "2"});
  const std::string trace = directory_.File("trace.log");
  options.environment = {{"VELMORAT_COM2", link}, {"VELMORAT_TRACE", trace}};
  Child driver(options);
  // Once the first open has failed, however slow the start.
  ASSERT_TRUE(testing::WaitForText(trace, "cannot use", 10 * testing::TimeScale()));
  std::filesystem::create_symlink(peer_.devicePath(), link);
  const ChildResult result = driver.Wait(20);
  EXPECT_EQ(result.exitStatus, 0);
  const auto lines = Lines(result.standardError);
  ASSERT_EQ(lines.size(), 5u) << result.standardError;
  EXPECT_EQ(lines[0].rfind("velmorat: COM2: cannot use " + link + ": ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "velmorat: COM2: " + link + ": opened");
  EXPECT_EQ(lines[4], "velmorat: COM2: check passed: a run can use " + link);
  EXPECT_FALSE(Record());
  EXPECT_EQ(peer_.ReadFor(0.05), "");
}

// Another run holds the port for its whole exchange: the check waits for
// it, as a run would, and never takes that run's answer.
TEST_F(WiringCheck, WaitsForAPortAnotherRunHolds) {
  Child run(Driver(kCommand));
  ASSERT_TRUE(peer_.ReadTransmission(10));
  Child check(Driver(Args{"--check", "2"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(check.Running()) << "the check did not wait for the port";
  peer_.Send(kEscAnswer);
  EXPECT_EQ(run.Wait(10).exitStatus, 0);
  const ChildResult result = check.Wait(20);
  EXPECT_EQ(result.exitStatus, 0);
  const auto lines = Lines(result.standardError);
  ASSERT_EQ(lines.size(), 5u) << result.standardError;
  EXPECT_EQ(lines[1].rfind("velmorat: COM2: the port was held by another program for ", 0), 0u)
      << lines[1];
  EXPECT_FALSE(Record());
  EXPECT_EQ(peer_.ReadFor(0.05), "");
}

// A signal while the check waits for its device ends it at once with
// 128 + N, and no record.
TEST_F(WiringCheck, ASignalDuringTheWaitEndsItWithoutARecord) {
  for (const int signal : {SIGTERM, SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    ChildOptions options = Driver(Args{"--check", "2"});
    const std::string trace = directory_.File("trace-" + std::to_string(signal) + ".log");
    options.environment = {{"VELMORAT_COM2", directory_.File("absent")}, {"VELMORAT_TRACE", trace}};
    Child driver(options);
    // In the wait for the device, however slow the start.
    ASSERT_TRUE(testing::WaitForText(trace, "cannot use", 10 * testing::TimeScale()));
    const Stopwatch watch;
    ::kill(driver.pid(), signal);
    const ChildResult result = driver.Wait(10);
    EXPECT_LT(watch.Seconds(), 2.0 * testing::TimeScale());
    EXPECT_EQ(result.exitStatus, 128 + signal);
    const auto lines = Lines(result.standardError);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "velmorat: COM2: check not finished: a signal asked the run to end");
    EXPECT_FALSE(Record());
  }
}

// What a run cannot use is unusable for the check too, once the run's
// waits are over; one case a test, so that the windows pass side by side.
class SlowUnusableDevice : public WiringCheck, public ::testing::WithParamInterface<bool> {};

TEST_P(SlowUnusableDevice, GivesSixtyNine) {
  const bool regularFile = GetParam();
  const std::string device = directory_.File(regularFile ? "ttyS1" : "absent");
  if (regularFile) testing::WriteFile(device, "untouched\n");
  ChildOptions options = Driver(Args{"--check", "2"});
  options.environment = {{"VELMORAT_COM2", device}};
  const ChildResult result = RunChild(options, 60);
  EXPECT_EQ(result.exitStatus, 69);
  const auto lines = Lines(result.standardError);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("velmorat: COM2: cannot use " + device + ": ", 0), 0u)
      << lines.front();
  EXPECT_EQ(lines.back(), "velmorat: COM2: check failed: a run could not use " + device);
  EXPECT_FALSE(Record());
  if (regularFile) {
    EXPECT_EQ(testing::ReadFile(device), "untouched\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlowUnusableDevice, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "RegularFile" : "Absent");
});

}  // namespace
}  // namespace velmorat
