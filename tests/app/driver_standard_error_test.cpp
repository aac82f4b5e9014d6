// A standard error that is the device of the run's port is the register's
// line: the run says nothing there, and what it would say goes to the trace
// only. On any other port, or without a port, standard error hears it all,
// the lines main() met before the run first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/driver.h"
#include "tests/support/child_process.h"

namespace velmorat {
namespace {

using testing::TemporaryDirectory;

constexpr char kStandardErrorDevice[] = "/dev/velmorat-standard-error";
constexpr char kEarlyLine[] = "trace file /x/trace.log cannot be opened: No such file or directory";

struct Said {
  std::vector<std::string> standardError;
  std::vector<std::string> trace;
  std::vector<std::string> opened;
};

Said RunWith(const std::vector<std::string>& arguments) {
  Said said;
  double now = 0.0;
  DriverSetup setup;
  setup.arguments = ReadArguments(arguments);
  setup.streams.console.write = [](std::string_view) {};
  setup.streams.writeError = [&](std::string_view line) { said.standardError.emplace_back(line); };
  setup.trace = [&](std::string_view line) { said.trace.emplace_back(line); };
  setup.streams.standardErrorIsDevice = [](const std::string& device) {
    return device == kStandardErrorDevice;
  };
  setup.streams.earlyErrorLines = {kEarlyLine};
  setup.ports.exchange.devices = {{{1, "/dev/velmorat-other"}, {2, kStandardErrorDevice}}};
  setup.ports.exchange.openLine =
      [&](const std::string& device) -> Result<std::unique_ptr<SerialLine>> {
    said.opened.push_back(device);
    return Problem{failures::kDeviceUnavailable, device + ": is this run's standard error"};
  };
  setup.ports.exchange.clock = [&] { return now; };
  setup.ports.exchange.sleep = [&](double seconds) { now += seconds; };
  DriveRun(setup);
  return said;
}

bool Holds(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

class StandardErrorLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(::chdir(directory_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }

  TemporaryDirectory directory_;
  char previous_[4096] = {};
};

TEST_F(StandardErrorLine, OnlyTheRunsOwnPortKeepsStandardErrorSilent) {
  struct Case {
    std::vector<std::string> arguments;
    bool silent;
  };
  const std::vector<Case> cases = {
      {{"2;2;1;Quorvelantis"}, true},   // the port whose device standard error is
      {{"2;1;1;Quorvelantis"}, false},  // another port
      {{"hello"}, false},               // refused before any port
      {{"-V"}, false},                  // a question to the program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ::unlink("KASA.ERR");
    const Said said = RunWith(c.arguments);
    if (c.silent) {
      EXPECT_TRUE(said.standardError.empty()) << said.standardError.front();
      // What it would have said is in the trace all the same.
      EXPECT_TRUE(Holds(said.trace, kEarlyLine));
      EXPECT_TRUE(Holds(said.trace, "COM2: cannot use " + std::string(kStandardErrorDevice)));
    } else {
      ASSERT_FALSE(said.standardError.empty());
      EXPECT_EQ(said.standardError.front(), "velmorat: " + std::string(kEarlyLine));
    }
  }
}

}  // namespace
}  // namespace velmorat
