// Whole runs that end before the serial line: the usage screen, the quiet
// ends, refused commands and the failure record.
#include "app/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "app/ending.h"
#include "app/trace.h"
#include "tests/support/child_process.h"
#include "tests/support/run_outcome.h"

namespace velmorat {
namespace {

using testing::ReadFile;
using testing::TemporaryDirectory;
using testing::WriteFile;

const std::string kUsageScreen =
    "Syntax: VELMORAT 1;port;cashNo;cod;dep;name;qty;price;rabat;dp;sg;tg;pay\r\n"
    "        VELMORAT 2;port;cashNo;message\r\n"
    "        VELMORAT 0;port;cashNo [;pay;sum;dp]  'end transaction\r\n"
    "\r\n"
    "        port   COM1 or COM2 serial port number\r\n"
    "        cashNo Number of current cash register\r\n"
    "        cod    Articles code\r\n"
    "        dep    Department code\r\n"
    "        name   Articles name(max 24 chars)\r\n"
    "        qty    Articles quantity\r\n"
    "        price  Article single price\r\n"
    "        rabat  (-) for rabat, (+) for additional summ\r\n"
    "        dp     Decimal point\r\n"
    "        sg     Stock group\r\n"
    "        tg     Tax group\r\n"
    "        pay    Payment 1=TL, 2=PY1, 3=PY2, 4=PY3\r\n"
    "\r\n"
    "Examples: VELMORAT 2;2;1;Quorvelantis\r\n"
    "          VELMORAT 1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2\r\n"
    "          VELMORAT 0;2;1;1;20;3\r\n"
    "\r\n"
    "velmorat " VELMORAT_VERSION_FOR_TESTS " - cash register driver";

// Runs the driver in a directory of its own, with the streams recorded.
class DriverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(::chdir(directory_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }

  int Run(std::vector<std::string> arguments, bool terminal = false) {
    DriverSetup setup;
    setup.arguments = ReadArguments(std::move(arguments));
    setup.streams.console.write = [this](std::string_view bytes) {
      if (consoleWatch_) consoleWatch_();
      output_ += bytes;
    };
    setup.streams.console.isTerminal = terminal;
    setup.streams.writeError = [this](std::string_view line) { errors_.emplace_back(line); };
    // No serial device: any run that reached the line would be a fault here.
    setup.ports.exchange.devices = {{{1, "/nonexistent/com1"}, {2, "/nonexistent/com2"}}};
    return DriveRun(setup);
  }

  std::optional<std::string> Record() const { return ReadFile(directory_.File("KASA.ERR")); }

  TemporaryDirectory directory_;
  char previous_[4096] = {};
  std::string output_;
  std::vector<std::string> errors_;
  std::function<void()> consoleWatch_;  // called at every console write
};

TEST_F(DriverRun, UsageScreenOnRedirectedOutputIsExactlyItsLines) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"?"}, {"why?"}}) {
    output_.clear();
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_EQ(output_, kUsageScreen);
  }
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(Record());
}

// A message with a "?" is a command that the register never printed: the
// caller must not read the run as a success.
TEST_F(DriverRun, AQuestionMarkInACommandShowsTheUsageScreenAndIsNotSent) {
  // The record is there before the screen: a caller that never reads the
  // screen finds it all the same.
  bool recordBeforeScreen = true;
  consoleWatch_ = [&] { recordBeforeScreen = recordBeforeScreen && Record().has_value(); };
  EXPECT_EQ(Run({"2;2;1;Any questions?"}), 0);
  EXPECT_TRUE(recordBeforeScreen);
  EXPECT_EQ(output_, kUsageScreen);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("nothing sent"), std::string::npos) << errors_[0];
  EXPECT_EQ(Record(), testing::kRecord);
}

TEST(DeviceProblemLine, NamesThePortThenTheDeviceAndTheReason) {
  EXPECT_EQ(DeviceProblemLine(2, "/dev/ttyS1: No such file or directory"),
            "COM2: cannot use /dev/ttyS1: No such file or directory");
}

TEST_F(DriverRun, HelpAndVersionAnswerAPerson) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(output_, HelpText("\n"));
  output_.clear();
  EXPECT_EQ(Run({"-V"}), 0);
  EXPECT_EQ(output_, "velmorat " VELMORAT_VERSION_FOR_TESTS
                     "\nCopyright (c) 2026 The velmorat developers"
                     "\nReleased under the MIT licence: free to use, copy, change and share."
                     "\nThere is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(Record());
}

TEST_F(DriverRun, UsageScreenOnATerminalClearsItFirst) {
  EXPECT_EQ(Run({"?"}, true), 0);
  EXPECT_EQ(output_, "\x1b[H\x1b[2J" + kUsageScreen);
}

TEST_F(DriverRun, QuietEndsWriteNothing) {
  for (const char* line :
       {"2;0;1;X", "2;2;0;X", "2;2;;X", "0;2;1", "1;2;1;0;22;X;5;2.25;10.5;3;1;1;2"}) {
    EXPECT_EQ(Run({line}), 0) << line;
  }
  EXPECT_EQ(output_, "");
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(Record());
}

// A port that no device serves is a command that did not reach the
// register: the caller must find the record, and hear which port.
TEST_F(DriverRun, APortWithoutADeviceIsRefused) {
  struct Case {
    const char* line;
    const char* error;
  };
  for (const Case& c : {
           Case{"2;3;1;X",
                "velmorat: nothing sent: port 3 has no device; set VELMORAT_COM3 to the device of "
                "COM3"},
           Case{"2;100;1;X", "velmorat: nothing sent: port 100 is none of the ports 1 to 99"},
           Case{"2;-1;1;X", "velmorat: nothing sent: port -1 is none of the ports 1 to 99"},
       }) {
    errors_.clear();
    std::filesystem::remove(directory_.File("KASA.ERR"));
    EXPECT_EQ(Run({c.line}), 0) << c.line;
    EXPECT_EQ(errors_, std::vector<std::string>{c.error});
    EXPECT_EQ(Record(), " 20 \r\n") << c.line;
  }
  EXPECT_EQ(output_, "");
}

TEST_F(DriverRun, RefusedCommandLeavesTheFailureRecordAndOneLine) {
  WriteFile(directory_.File("KASA.ERR"), std::string(100, 'x'));
  EXPECT_EQ(Run({"1;2;1;133;22;X;1;1;100;1;0;0;1"}), 0);
  EXPECT_EQ(Record(), testing::kRecord);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("rabat \"100\""), std::string::npos) << errors_[0];
  EXPECT_EQ(output_, "");
}

TEST_F(DriverRun, CommandLinePastTheLimitIsRefusedNotCut) {
  const std::string line = "2;2;1;" + std::string(121, 'A');  // 127 bytes
  EXPECT_EQ(Run({line}), 0);
  EXPECT_EQ(Record(), testing::kRecord);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("127 bytes"), std::string::npos) << errors_[0];
}

TEST_F(DriverRun, FieldTextsInMessagesAreMadePrintable) {
  EXPECT_EQ(Run({"1;2;1;133;-5\xE9\x01;X;1;1;0;1;0;0;1"}), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("dep \"-5\\xE9\\x01\""), std::string::npos) << errors_[0];
}

TEST_F(DriverRun, AFailureRecordThatCannotBeWrittenIsNoSuccess) {
  ASSERT_EQ(::mkdir("KASA.ERR", 0755), 0);
  EXPECT_EQ(Run({"0;2;1;1;1E400;3"}), kExitRecordLost);
  // One line tells both: why nothing was sent, and that the record is missing.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind("velmorat: nothing sent: ", 0), 0u) << errors_[0];
  EXPECT_NE(errors_[0].find("; KASA.ERR could not be written"), std::string::npos) << errors_[0];
}

TEST(Binary, UsageScreenAndQuietEndOfTheRealProgram) {
  TemporaryDirectory directory;
  testing::ChildOptions options;
  options.program = VELMORAT_BINARY;
  options.workingDirectory = directory.path();
  options.arguments = {"?"};
  const auto usage = testing::RunChild(options, 10);
  EXPECT_EQ(usage.exitStatus, 0);
  EXPECT_EQ(usage.standardOutput, kUsageScreen);
  EXPECT_EQ(usage.standardError, "");

  options.arguments = {"2;0;1;X"};
  options.environment = {{"VELMORAT_COM1", "/nonexistent"}, {"VELMORAT_COM2", "/nonexistent"}};
  const auto quiet = testing::RunChild(options, 10);
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.standardOutput, "");
  EXPECT_FALSE(ReadFile(directory.File("KASA.ERR")));
}

}  // namespace
}  // namespace velmorat

namespace velmorat {
namespace {

// The last row of the exit statuses (tests/app/ending_test.cpp): a run that
// cannot go on (memory) gives the internal failure report and 255, whatever
// the column.
TEST(DriverExitStatus, TheInternalFailureReportStays255InBothColumns) {
  for (const bool tellsOutcome : {false, true}) {
    std::string output;
    DriverSetup setup;
    setup.arguments = ReadArguments({"--dry-run", "2;2;1;Hi"});
    setup.exitStatusTellsOutcome = tellsOutcome;
    setup.streams.console.write = [&](std::string_view bytes) { output += bytes; };
    std::vector<std::string> errors;
    setup.streams.writeError = [&](std::string_view line) { errors.emplace_back(line); };
    setup.trace = [](std::string_view) { throw std::bad_alloc(); };
    EXPECT_EQ(DriveRun(setup), 255);
    EXPECT_NE(output.find("\r\n"), std::string::npos) << "no report: " << output;
    // Standard error has it too, as one line with the program's name.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "velmorat: DOS memory-arena error");
  }
}

}  // namespace
}  // namespace velmorat
