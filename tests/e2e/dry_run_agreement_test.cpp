// A dry run tells what the run of the same command would do: the device it
// would use, or the very reason the run gives for sending nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FaultRun;
using testing::kEscAnswer;
using testing::Lines;
using testing::RunChild;

// Runs each command twice, first with -n and then for real, and compares what the two tell: the
// same device, the same silence or the same reason for a refusal. Under builds the options of both
// runs, so within a case they differ only by the -n. The dry run comes first and its result is
// kept, then the case's way decides how the real run is played and judged. The record is removed
// before each pair, so one found after the dry run is the dry run's own.
class DryRunAgreement : public FaultRun {
 protected:
  // COM1 and COM2 are the register without -d; with it they name nothing
  // that exists, so that only -d can lead a run to the register.
  ChildOptions Under(const std::vector<std::string>& arguments, bool withDevice) const {
    // The -d pair goes in front, so the command stays the last argument: -n and a command become
    // -d, the path, -n, the command.
    std::vector<std::string> all;
    if (withDevice) all = {"-d", peer_.devicePath()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ChildOptions options = Driver(all);
    const std::string ports = withDevice ? "/nonexistent/velmorat-com" : peer_.devicePath();
    options.environment = {{"VELMORAT_COM1", withDevice ? ports + "1" : ports},
                           {"VELMORAT_COM2", withDevice ? ports + "2" : ports}};
    return options;
  }
};

TEST_F(DryRunAgreement, TheDryRunAndTheRunGiveTheSameReasonForEachPort) {
  enum class Way { kQuiet, kSent, kRefused };
  struct Case {
    int port;
    bool withDevice;
    Way way;
    std::string reason;  // for a refusal
  };
  const std::string none = "is none of the ports 1 to 99";
  // Ports 3, 99 and 100 are refused without -d and sent with it, so a given device replaces the
  // port's variable and lifts the limit of 99 too. Port 0 stays quiet either way.
  const std::vector<Case> cases = {
      {0, false, Way::kQuiet, ""},
      {1, false, Way::kSent, ""},
      {2, false, Way::kSent, ""},
      {3, false, Way::kRefused, "port 3 has no device; set VELMORAT_COM3 to the device of COM3"},
      {99, false, Way::kRefused,
       "port 99 has no device; set VELMORAT_COM99 to the device of COM99"},
      {100, false, Way::kRefused, "port 100 " + none},
      {0, true, Way::kQuiet, ""},
      {1, true, Way::kSent, ""},
      {2, true, Way::kSent, ""},
      {3, true, Way::kSent, ""},
      {99, true, Way::kSent, ""},
      {100, true, Way::kSent, ""},
  };
  for (const Case& c : cases) {
    const std::string command = "2;" + std::to_string(c.port) + ";1;Quorvelantis";
    SCOPED_TRACE(command + (c.withDevice ? " with -d" : ""));
    std::filesystem::remove(directory_.File("KASA.ERR"));
    const ChildResult dry = RunChild(Under({"-n", command}, c.withDevice), 10);
    EXPECT_FALSE(Record()) << "a dry run leaves no record";
    const std::vector<std::string> shown = Lines(dry.standardOutput);
    if (c.way == Way::kSent) {
      // This run waits for the register, so it is started without waiting for its end: the frame
      // must be read and ESC sent before Wait can see it finish.
      Child driver(Under({command}, c.withDevice));
      const auto transmission = peer_.ReadTransmission(10);
      ASSERT_TRUE(transmission);
      peer_.Send(kEscAnswer);
      const ChildResult run = driver.Wait(10);
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.standardError, "");
      EXPECT_FALSE(Record());
      EXPECT_EQ(dry.exitStatus, 0);
      EXPECT_EQ(dry.standardError, "");
      ASSERT_FALSE(shown.empty());
      // The number comes from the command even where -d chose the device: case {100, true} expects
      // COM100 and then the peer's path.
      EXPECT_EQ(shown.front(), "COM" + std::to_string(c.port) + ": " + peer_.devicePath());
      continue;
    }
    const ChildResult run = RunChild(Under({command}, c.withDevice), 10);
    EXPECT_EQ(run.exitStatus, 0);
    if (c.way == Way::kQuiet) {
      EXPECT_EQ(run.standardError, "");
      EXPECT_FALSE(Record());
      EXPECT_EQ(dry.exitStatus, 0);
      EXPECT_EQ(dry.standardError, "");
      EXPECT_EQ(shown, std::vector<std::string>{"nothing to send"});
      continue;
    }
    // One reason serves both texts, so only the words before it may differ.
    EXPECT_EQ(Lines(run.standardError),
              std::vector<std::string>{"velmorat: nothing sent: " + c.reason});
    EXPECT_EQ(Lines(dry.standardError),
              std::vector<std::string>{"velmorat: would send nothing: " + c.reason});
    EXPECT_EQ(dry.exitStatus, 65);
    EXPECT_EQ(dry.standardOutput, "");
    EXPECT_TRUE(Record());
  }
  // Each sent case has already read its own transmission, so a byte left here would come from a
  // dry, quiet or refused run, or from a frame sent twice.
  EXPECT_EQ(peer_.ReadFor(0.1), "");
}

}  // namespace
}  // namespace velmorat
