// --json with the real binary: each outcome's one line on standard output,
// read back by a JSON parser (python3's), every key there with its type,
// and the values the run's record, status and standard error agree with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/json_reading.h"

namespace velmorat::testing {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct Expected {
  std::string outcome;
  int status;
  bool record;
  std::string port = "2";
  std::optional<std::string> device = std::nullopt;  // none: the register's peer
  int transmissions = 0;
  int naks = 0;
  std::string signal = "null";
};

class JsonReport : public FaultRun {
 protected:
  // The run's report, checked against `expected` and against what the run
  // left: the record, the status and the one line of standard error.
  Report Expect(const ChildResult& result, const Expected& expected, bool dryRun = false) {
    Report report;
    EXPECT_TRUE(ReadReport(result.standardOutput, report)) << result.standardOutput;
    ExpectSchema(report, dryRun);
    EXPECT_EQ(report["outcome"].json, Quoted(expected.outcome)) << result.standardError;
    EXPECT_EQ(report["status"].json, std::to_string(expected.status));
    EXPECT_EQ(report["record"].json, expected.record ? "true" : "false");
    EXPECT_EQ(Record().has_value(), expected.record);
    EXPECT_EQ(report["port"].json, expected.port);
    if (expected.port == "2") {
      EXPECT_EQ(report["device"].json, Quoted(expected.device.value_or(peer_.devicePath())));
    }
    EXPECT_EQ(report["transmissions"].json, std::to_string(expected.transmissions));
    EXPECT_EQ(report["naks"].json, std::to_string(expected.naks));
    EXPECT_EQ(report["signal"].json, expected.signal);
    EXPECT_EQ(report["version"].json, Quoted(VELMORAT_VERSION_FOR_TESTS));
    EXPECT_EQ(report["bytes_escaped"].json, "false");
    const std::vector<std::string> lines = Lines(result.standardError);
    if (report["reason"].type == "string") {
      // The last line of standard error, as the run told it.
      // One line of standard error, as the run told it.
      bool told = false;
      for (const std::string& line : lines) {
        told = told || HexText("velmorat: ") + report["reason"].bytes == HexText(line);
      }
      EXPECT_TRUE(told) << report["reason"].json << " in " << result.standardError;
    } else {
      EXPECT_EQ(result.standardError, "");
    }
    return report;
  }

  ChildOptions Json(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "--json");
    return Driver(arguments);
  }
};

TEST_F(JsonReport, Accepted) {
  Child driver(Json({kCommand}));
  ASSERT_TRUE(peer_.ReadTransmission(10));
  peer_.Send(kNakAnswer);
  ASSERT_TRUE(peer_.ReadTransmission(10));
  peer_.Send(kEscAnswer);
  const Report report =
      Expect(driver.Wait(30),
             {.outcome = "accepted", .status = 0, .record = false, .transmissions = 2, .naks = 1});
  EXPECT_EQ(report.at("reason").json, "null");
}

TEST_F(JsonReport, NotAccepted) {
  Child driver(Json({kCommand}));
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(peer_.ReadTransmission(10));
    peer_.Send(kNakAnswer);
  }
  Expect(driver.Wait(30),
         {.outcome = "not accepted", .status = 74, .record = true, .transmissions = 7, .naks = 7});
}

TEST_F(JsonReport, EndedBySignal) {
  Child driver(Json({kCommand}));
  ASSERT_TRUE(peer_.ReadTransmission(10));
  ::kill(driver.pid(), SIGTERM);
  const ChildResult result = driver.Wait(30);
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
  Expect(result, {.outcome = "ended by signal",
                  .status = 128 + SIGTERM,
                  .record = true,
                  .transmissions = 1,
                  .signal = std::to_string(SIGTERM)});
}

// The status is the --exit-status column's, while the run's own exit
// status stays the default one; a "?" in a command is a refusal, told
// without the usage screen.
TEST_F(JsonReport, Refused) {
  struct Case {
    std::string command;
    std::string port;
  };
  for (const Case& c : std::vector<Case>{{"1;2;1;133;x;Coca cola;5;2.25;10.5;3;1;1;2", "null"},
                                         {"2;2;1;Any questions?", "null"},
                                         {"2;5;1;Quorvelantis", "5"}}) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove(directory_.File("KASA.ERR"));
    const ChildResult result = RunChild(Json({c.command}), 20);
    EXPECT_EQ(result.exitStatus, 0);
    const Report report =
        Expect(result, {.outcome = "refused", .status = 65, .record = true, .port = c.port});
    EXPECT_EQ(report.at("reason").type, "string");
    EXPECT_EQ(report.at("device").json, "null");
  }
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

TEST_F(JsonReport, NothingToDo) {
  const ChildResult result = RunChild(Json({"2;0;1;Quiet"}), 20);
  EXPECT_EQ(result.exitStatus, 0);
  Expect(result, {.outcome = "nothing to do", .status = 0, .record = false, .port = "null"});
}

TEST_F(JsonReport, SlowDeviceUnusable) {
  ChildOptions options = Json({kCommand});
  options.environment = {{"VELMORAT_COM2", directory_.File("missing/ttyS1")}};
  const ChildResult result = RunChild(options, 90);
  Expect(result, {.outcome = "device unusable",
                  .status = 69,
                  .record = true,
                  .device = directory_.File("missing/ttyS1")});
}

// The wiring check's report: its own outcomes, the check's own status, and
// never a record.
TEST_F(JsonReport, TheWiringCheckPassesOrFindsTheDeviceUnusable) {
  struct Case {
    std::vector<std::string> arguments;
    std::string outcome;
    int status;
    std::string device;
  };
  const std::vector<Case> cases = {
      {{"--check", "2"}, "check passed", 0, peer_.devicePath()},
      {{"-d", "/dev/null", "--check", "2"}, "device unusable", 69, "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    const ChildResult result = RunChild(Json(c.arguments), 20);
    EXPECT_EQ(result.exitStatus, c.status);
    Report report;
    ASSERT_TRUE(ReadReport(result.standardOutput, report)) << result.standardOutput;
    ExpectSchema(report, false);
    EXPECT_EQ(report["outcome"].json, Quoted(c.outcome)) << result.standardError;
    EXPECT_EQ(report["status"].json, std::to_string(c.status));
    EXPECT_EQ(report["record"].json, "false");
    EXPECT_EQ(report["port"].json, "2");
    EXPECT_EQ(report["device"].json, Quoted(c.device));
    EXPECT_EQ(report["reason"].type, c.status == 0 ? "null" : "string");
    EXPECT_FALSE(Record());
  }
  EXPECT_EQ(peer_.ReadFor(0.2), "") << "a check reached the line";
}

TEST_F(JsonReport, RecordLost) {
  std::filesystem::create_directory(directory_.File("KASA.ERR"));
  const ChildResult result = RunChild(Json({"2;5;1;Quorvelantis"}), 20);
  EXPECT_EQ(result.exitStatus, 1);
  Report report;
  ASSERT_TRUE(ReadReport(result.standardOutput, report)) << result.standardOutput;
  ExpectSchema(report, false);
  EXPECT_EQ(report["outcome"].json, "\"record lost\"");
  EXPECT_EQ(report["status"].json, "1");
  EXPECT_EQ(report["record"].json, "false");
  EXPECT_NE(report["reason"].json.find("KASA.ERR could not be written"), std::string::npos);
}

TEST_F(JsonReport, WouldSendOrRefusedOrNothingToDoUnderADryRun) {
  const ChildResult sent = RunChild(Json({"--dry-run", kCommand}), 20);
  EXPECT_EQ(sent.exitStatus, 0);
  Report report = Expect(sent, {.outcome = "would send", .status = 0, .record = false}, true);
  std::string frame = HexText(CommandFrame() + "\r");
  std::erase(frame, ' ');
  EXPECT_EQ(report["frame"].json, Quoted(frame));

  const ChildResult refused = RunChild(Json({"--dry-run", "2;2;1;Any questions?"}), 20);
  EXPECT_EQ(refused.exitStatus, 65);
  report =
      Expect(refused, {.outcome = "refused", .status = 65, .record = false, .port = "null"}, true);
  EXPECT_EQ(report["frame"].json, "null");

  const ChildResult quiet = RunChild(Json({"--dry-run", "2;0;1;Quiet"}), 20);
  report = Expect(quiet, {.outcome = "nothing to do", .status = 0, .record = false, .port = "null"},
                  true);
  EXPECT_EQ(report["frame"].json, "null");
  EXPECT_EQ(peer_.ReadFor(0.2), "") << "a dry run sent something";
}

// A device named in bytes that are no UTF-8 comes back byte for byte.
TEST_F(JsonReport, GivesBackADeviceNameThatIsNoUtf8) {
  const std::string device = "/dev/tty\xe9\xc3\xa9";
  const ChildResult result = RunChild(Json({"--dry-run", "--device", device, kCommand}), 20);
  EXPECT_EQ(result.exitStatus, 0);
  Report report;
  ASSERT_TRUE(ReadReport(result.standardOutput, report)) << result.standardOutput;
  ExpectSchema(report, true);
  EXPECT_EQ(report["bytes_escaped"].json, "true");
  EXPECT_EQ(report["device"].bytes, HexText(device));
  EXPECT_EQ(report["outcome"].json, "\"would send\"");
}

// Read left to right: an error after --json is told in JSON too; one before
// it, or a --json that is part of the command, is not.
TEST_F(JsonReport, OptionsErrorAfterJsonOnly) {
  ChildResult result = RunChild(Json({"--verbos", kCommand}), 20);
  EXPECT_EQ(result.exitStatus, 2);
  const Report report =
      Expect(result, {.outcome = "options error", .status = 2, .record = true, .port = "null"});
  EXPECT_EQ(report.at("reason").type, "string");

  std::filesystem::remove(directory_.File("KASA.ERR"));
  result = RunChild(Driver(std::vector<std::string>{"--verbos", "--json", kCommand}), 20);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_TRUE(Record());
}

TEST_F(JsonReport, NoneForQuestionsTheUsageScreenOrAJsonInTheCommand) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--json"}, {"--json", "?"}, {"--json", "--dry-run"}}) {
    SCOPED_TRACE(arguments.back());
    const ChildResult result = RunChild(Driver(arguments), 20);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.standardOutput.find("Syntax: VELMORAT"), std::string::npos)
        << result.standardOutput;
  }
  const ChildResult version = RunChild(Driver(std::vector<std::string>{"--json", "--version"}), 20);
  EXPECT_EQ(version.standardOutput.rfind("velmorat ", 0), 0u) << version.standardOutput;
  EXPECT_EQ(version.standardOutput.find('{'), std::string::npos);
  const ChildResult help = RunChild(Driver(std::vector<std::string>{"--json", "--help"}), 20);
  EXPECT_NE(help.standardOutput.find("--json"), std::string::npos);
  EXPECT_EQ(help.standardOutput.find("{\""), std::string::npos);

  const ChildResult after =
      RunChild(Driver(std::vector<std::string>{"2;5;1;Quorvelantis", "--json"}), 20);
  EXPECT_EQ(after.standardOutput, "");
  EXPECT_TRUE(Record());
}

bool StandardOutputOnDevice(const void* path) noexcept {
  const int fd = ::open(static_cast<const char*>(path), O_RDWR | O_NOCTTY);
  return fd >= 0 && ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
}

// A report on the register's own line would reach the register amid the
// frames: none is written, and standard error says so. (A run that would
// send refuses that device itself, as one its standard output holds; the
// dry run opens nothing, so only the report's own rule keeps it off.)
TEST_F(JsonReport, NeverOnTheRegistersLine) {
  ChildOptions options = Json({"--dry-run", kCommand});
  const std::string device = peer_.devicePath();
  options.beforeExec = StandardOutputOnDevice;
  options.beforeExecContext = device.c_str();
  const ChildResult result = RunChild(options, 20);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError,
            "velmorat: standard output is the register's line: no JSON report written\n");
  EXPECT_EQ(peer_.ReadFor(0.3), "");
  EXPECT_FALSE(Record());
}

}  // namespace
}  // namespace velmorat::testing
