// The real driver against the real simulator: what the register's journal
// says it received must be what the point-of-sale program asked for. The
// expected journals and JSON lines under data/simulator/ were checked by
// hand against the frame layouts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/run_outcome.h"

namespace velmorat {
namespace {

using testing::Accepted;
using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::kRecord;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TemporaryDirectory;

enum class Form { kJournal, kJson };

std::string FormName(Form form) { return form == Form::kJson ? "Json" : "Journal"; }

void PrintTo(Form form, std::ostream* out) { *out << FormName(form); }

// What the simulator wrote after its first line, which names the device
// (a different /dev/pts/N on every run) and is checked on its own.
struct SimulatorOutput {
  std::string servingLine;
  std::string transmissions;
};

SimulatorOutput SplitOutput(const std::string& output) {
  const auto end = output.find('\n');
  if (end == std::string::npos) return {output, ""};
  return {output.substr(0, end), output.substr(end + 1)};
}

std::string ExpectedOutput(const std::string& scenario, Form form) {
  const std::string path = std::string(VELMORAT_TEST_DATA) + "/simulator/" + scenario +
                           (form == Form::kJson ? ".jsonl" : ".journal");
  const auto text = ReadFile(path);
  return text ? *text : "(missing " + path + ")";
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A register on the desk: the simulator serving a pseudo-terminal behind
// the link that the driver is given as COM2, in a directory of its own that
// is also where the driver leaves KASA.ERR.
class Desk {
 public:
  Desk(const std::string& answers, std::optional<int> count, Form form)
      : simulator_(Simulator(answers, count, form)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Exists(link()) && std::chrono::steady_clock::now() < deadline) {
      ::poll(nullptr, 0, 10);
    }
  }

  std::string link() const { return directory_.File("com2"); }
  bool Ready() const { return Exists(link()); }
  std::optional<std::string> Record() const { return ReadFile(directory_.File("KASA.ERR")); }

  ChildResult DriveRun(const std::string& commandLine, double timeoutSeconds) const {
    ChildOptions options;
    options.program = VELMORAT_BINARY;
    options.arguments = {commandLine};
    options.environment = {{"VELMORAT_COM2", link()},
                           {"VELMORAT_COM1", "/nonexistent/velmorat-com1"}};
    options.workingDirectory = directory_.path();
    return testing::RunChild(options, timeoutSeconds);
  }

  Child& simulator() { return simulator_; }

  void ExpectServingLine(const std::string& line, Form form) const {
    if (form == Form::kJson) {
      EXPECT_THAT(line, StartsWith("{\"serving\":\"/dev/pts/"));
      EXPECT_THAT(line, ::testing::EndsWith("\",\"link\":\"" + link() + "\"}"));
    } else {
      EXPECT_THAT(line, StartsWith("velmorat-sim: serving /dev/pts/"));
    }
  }

 private:
  ChildOptions Simulator(const std::string& answers, std::optional<int> count, Form form) const {
    std::vector<std::string> arguments = {"--answer", answers, "--link", link()};
    if (count) {
      arguments.push_back("--count");
      arguments.push_back(std::to_string(*count));
    }
    if (form == Form::kJson) arguments.push_back("--json");
    return ChildOptions{VELMORAT_SIM_BINARY, arguments, {}, ""};
  }

  TemporaryDirectory directory_;  // first: the simulator's link lives in it
  Child simulator_;
};

// One receipt operation after another against one register, each one a run
// of the driver that the register must accept.
struct Scenario {
  std::string name;  // also the name of its expected output files
  std::string answers;
  std::vector<std::string> commandLines;
  int transmissions;  // what the register receives from all of them
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      // Every mode once, answered at once.
      {"receipt",
       "esc",
       {"1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2",
        "3;2;12;4711;5;Ekmek \xC7"
        "avdar;2.5;1.75;-0.5;3;2;1;3",
        "2;2;1;Thank you; come again", "0;2;1;2;12.5;3", "0;2;1;", "7;2;1;"},
       6},
      // Each command refused twice, accepted with the third transmission.
      {"nak2", "nak:2", {"1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2", "0;2;1;1;20;3"}, 6},
      // Five refusals are the most the driver takes and still succeeds.
      {"nak5", "nak:5", {"2;2;1;Quorvelantis"}, 6},
      // A strict register finds nothing to refuse in a well-formed frame.
      {"strict",
       "bad",
       {"3;2;1;12345678901234567;99;Su 0,5 lt;-1.5;0.5;0;1;15;-1;4", "0;2;7;9;-3.75;0"},
       2},
  };
  return scenarios;
}

class DriverWithSimulator : public ::testing::TestWithParam<std::tuple<std::size_t, Form>> {};

TEST_P(DriverWithSimulator, RegisterReceivesWhatTheCallerWrote) {
  const auto& scenario = Scenarios()[std::get<0>(GetParam())];
  const Form form = std::get<1>(GetParam());
  Desk desk(scenario.answers, scenario.transmissions, form);
  ASSERT_TRUE(desk.Ready()) << "the simulator made no link";
  for (const auto& line : scenario.commandLines) {
    SCOPED_TRACE(line);
    const ChildResult driver = desk.DriveRun(line, 30);
    EXPECT_TRUE(Accepted(driver, desk.Record()));
    EXPECT_EQ(driver.standardOutput, "");
  }
  const ChildResult simulator = desk.simulator().Wait(30);
  EXPECT_EQ(simulator.exitStatus, 0) << simulator.standardError;
  EXPECT_EQ(simulator.standardError, "");
  const auto output = SplitOutput(simulator.standardOutput);
  desk.ExpectServingLine(output.servingLine, form);
  EXPECT_EQ(output.transmissions, ExpectedOutput(scenario.name, form));
  EXPECT_FALSE(Exists(desk.link())) << "the simulator left its link behind";
}

std::string ScenarioTestName(const ::testing::TestParamInfo<std::tuple<std::size_t, Form>>& info) {
  return Scenarios()[std::get<0>(info.param)].name + FormName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DriverWithSimulator,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 4),
                                            ::testing::Values(Form::kJournal, Form::kJson)),
                         ScenarioTestName);

// A register that never answers: the driver waits out its 25-second window
// and leaves KASA.ERR. Each form is a test of its own, so that ctest waits
// the windows out side by side.
class SilentRegister : public ::testing::TestWithParam<Form> {};

TEST_P(SilentRegister, DriverLeavesTheFailureRecordAfterItsWindow) {
  const Form form = GetParam();
  // No --count: a simulator that ended after the one transmission would
  // hang the line up, and the driver would fail at once instead of waiting.
  Desk desk("silent", std::nullopt, form);
  ASSERT_TRUE(desk.Ready()) << "the simulator made no link";
  const auto start = std::chrono::steady_clock::now();
  const ChildResult driver = desk.DriveRun("2;2;1;Quorvelantis", 90);
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(driver.exitStatus, 0);
  EXPECT_EQ(driver.standardError,
            "velmorat: COM2: not accepted: no answer within the window after the latest "
            "transmission; KASA.ERR left\n");
  EXPECT_EQ(desk.Record(), kRecord);
  // Generous bounds: a driver that gave up at once, or never, would miss them.
  EXPECT_GT(waited.count(), 20.0);
  EXPECT_LT(waited.count(), 60.0);

  ASSERT_TRUE(desk.simulator().Running());
  ::kill(desk.simulator().pid(), SIGTERM);
  const ChildResult simulator = desk.simulator().Wait(30);
  EXPECT_EQ(simulator.exitStatus, 0) << simulator.standardError;
  const auto output = SplitOutput(simulator.standardOutput);
  desk.ExpectServingLine(output.servingLine, form);
  EXPECT_EQ(output.transmissions, ExpectedOutput("silent", form));
}

INSTANTIATE_TEST_SUITE_P(Forms, SilentRegister, ::testing::Values(Form::kJournal, Form::kJson),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return FormName(info.param);
                         });

}  // namespace
}  // namespace velmorat
