// The exit-status table, row by row, with the real binary: the default
// column that point-of-sale programs rely on, and the column that
// --exit-status (or VELMORAT_EXIT_STATUS=1) gives. "KASA.ERR" is the same
// in both.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat::testing {
namespace {

// Runs the same arguments under each way of asking for exit statuses and compares the status and
// the presence of the record with one expected row. Under turns a column into an option or a
// variable, and ExpectRow clears the record, starts the driver, lets the test play the register
// and then waits. The option and the variable share one expected value, so they must agree with
// each other. Tests that need a different setup, such as runs side by side, a record that cannot
// be written or a dry run, call Under directly.
enum class Column { kDefault, kOption, kVariable };

struct Columns {
  int byDefault;
  int tellingOutcome;
};

class ExitStatus : public FaultRun {
 protected:
  // The option goes in front of the other arguments, so a command stays last. The variable is set
  // in each column and is empty where it is not the one under test, which leaves the default
  // statuses in force.
  ChildOptions Under(Column column, std::vector<std::string> arguments) const {
    if (column == Column::kOption) arguments.insert(arguments.begin(), "--exit-status");
    ChildOptions options = Driver(arguments);
    options.environment.emplace_back("VELMORAT_EXIT_STATUS",
                                     column == Column::kVariable ? "1" : "");
    return options;
  }

  // Runs `arguments` in every column, the record cleared before each run;
  // `registerPart` plays the register's part while the run goes.
  void ExpectRow(const std::vector<std::string>& arguments, Columns expected, bool recorded,
                 const std::function<void(Child&)>& registerPart = {}) {
    // A row of {0, 65} means 0 in the first pass and 65 in the other two, while the record must be
    // the same in all three.
    for (const Column column : {Column::kDefault, Column::kOption, Column::kVariable}) {
      SCOPED_TRACE(column == Column::kDefault  ? "default"
                   : column == Column::kOption ? "--exit-status"
                                               : "VELMORAT_EXIT_STATUS=1");
      std::filesystem::remove(directory_.File("KASA.ERR"));
      Child driver(Under(column, arguments));
      // This must come between the start and Wait, because the driver may be blocked on an answer.
      // An empty function counts as false, so rows that send nothing can leave it out.
      if (registerPart) registerPart(driver);
      const ChildResult result = driver.Wait(60);
      EXPECT_EQ(result.exitStatus,
                column == Column::kDefault ? expected.byDefault : expected.tellingOutcome)
          << result.standardError;
      EXPECT_EQ(Record().has_value(), recorded) << result.standardError;
    }
  }
};

TEST_F(ExitStatus, AcceptedIsZeroInBothColumns) {
  ExpectRow({kCommand}, {0, 0}, false, [this](Child&) {
    ASSERT_TRUE(peer_.ReadTransmission(10));
    peer_.Send(kEscAnswer);
  });
}

TEST_F(ExitStatus, NothingToDoIsZeroInBothColumns) {
  // The empty list runs the program with no argument at all; the port 0 command is the one real
  // command among these.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"?"}, {"2;0;1;Quiet"}, {"--help"}, {"--version"}, {"--list-ports"}}) {
    SCOPED_TRACE(arguments.empty() ? "(no argument)" : arguments.front());
    ExpectRow(arguments, {0, 0}, false);
  }
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

TEST_F(ExitStatus, RefusedNothingSentIs65) {
  struct Case {
    const char* what;
    std::string command;
    bool recorded;
  };
  // The first case has a letter where the field needs a number. The port cases show that a missing
  // variable and a number out of range get the same status.
  const std::vector<Case> cases = {
      {"a field", "1;2;1;133;x;Coca cola;5;2.25;10.5;3;1;1;2", true},
      {"a \"?\" in a command", "2;2;1;Any questions?", true},
      {"no \";\"", "Quorvelantis", true},
      {"a port without its variable", "2;5;1;Quorvelantis", true},
      {"a port past 99", "2;100;1;Quorvelantis", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRow({c.command}, {0, 65}, c.recorded);
  }
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

// The run waits out the register's window before it gives up, as for a
// register that does not answer: the three columns wait side by side.
TEST_F(ExitStatus, SlowDeviceThatCannotBeOpenedIs69) {
  std::vector<std::unique_ptr<Child>> runs;
  std::vector<std::unique_ptr<TemporaryDirectory>> directories;
  for (const Column column : {Column::kDefault, Column::kOption, Column::kVariable}) {
    ChildOptions options = Under(column, {kCommand});
    // The pairs are bound by reference, so the assignment changes this run's own options and COM2
    // no longer leads to the register.
    for (auto& [name, value] : options.environment) {
      if (name == "VELMORAT_COM2") value = "/nonexistent/velmorat-com2";
    }
    // The three runs overlap in time, so each needs its own folder; in a shared one a record could
    // not be traced to its run. The folders are kept until the records have been read.
    directories.push_back(std::make_unique<TemporaryDirectory>());
    options.workingDirectory = directories.back()->path();
    runs.push_back(std::make_unique<Child>(options));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ChildResult result = runs[i]->Wait(90);
    // Index 0 is the default column, as the runs were started in that order; the other two must
    // tell 69.
    EXPECT_EQ(result.exitStatus, i == 0 ? 0 : 69) << result.standardError;
    EXPECT_EQ(ReadFile(directories[i]->File("KASA.ERR")), kRecord);
  }
}

TEST_F(ExitStatus, SentNotAcceptedIs74) {
  ExpectRow({kCommand}, {0, 74}, true, [this](Child&) {
    // The seventh NAK is the one that ends the run: an earlier one brings a resend, which the next
    // turn of the loop reads.
    for (int i = 0; i < 7; ++i) {
      ASSERT_TRUE(peer_.ReadTransmission(10));
      peer_.Send(kNakAnswer);
    }
  });
}

TEST_F(ExitStatus, AnErrorOfTheOptionsIs2) {
  // Both are misspelt options with status 2 in each column. Only the second comes with a command
  // that is now undelivered, so only it leaves a record.
  ExpectRow({"--hel"}, {2, 2}, false);
  ExpectRow({"--verbos", kCommand}, {2, 2}, true);
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

// The lower row wins: a refusal whose record is lost is 1, and so is an
// error of the options whose record is lost.
TEST_F(ExitStatus, ARecordThatCouldNotBeWrittenIs1) {
  // A folder with the record's name stands in the way, so the file cannot be opened for writing.
  std::filesystem::create_directory(directory_.File("KASA.ERR"));
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"1;2;1;133;x;Coca cola;5;2.25;10.5;3;1;1;2"}, {"--verbos", kCommand}}) {
    for (const Column column : {Column::kDefault, Column::kOption}) {
      const ChildResult result = RunChild(Under(column, arguments), 20);
      // With a record that could be written, the refusal would give 0 or 65 and the bad option 2.
      // The lost record overrides them all, in the default column too.
      EXPECT_EQ(result.exitStatus, 1) << result.standardError;
      EXPECT_NE(result.standardError.find("KASA.ERR could not be written"), std::string::npos)
          << result.standardError;
    }
  }
}

TEST_F(ExitStatus, EndedByASignalBeforeAcceptanceIs128PlusN) {
  // The signal is sent only once the frame has been read and not yet answered, so it falls between
  // sending and acceptance. SIGTERM is 15, which makes 143 in each column.
  ExpectRow({kCommand}, {128 + SIGTERM, 128 + SIGTERM}, true, [this](Child& driver) {
    ASSERT_TRUE(peer_.ReadTransmission(10));
    ::kill(driver.pid(), SIGTERM);
  });
}

TEST_F(ExitStatus, DryRunIsZeroOr65AndNeverRecords) {
  struct Case {
    std::string command;
    int status;
  };
  for (const Case& c : std::vector<Case>{{kCommand, 0},
                                         {"2;0;1;Quiet", 0},
                                         {"1;2;1;133;x;Coca cola;5;2.25;10.5;3;1;1;2", 65},
                                         {"2;2;1;Any questions?", 65},
                                         {"Quorvelantis", 65},
                                         {"2;5;1;Quorvelantis", 65}}) {
    SCOPED_TRACE(c.command);
    // One expected status serves both columns: a dry run tells a refusal by 65 even when the
    // option is not given.
    for (const Column column : {Column::kDefault, Column::kOption}) {
      const ChildResult result = RunChild(Under(column, {"--dry-run", c.command}), 10);
      EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
      EXPECT_FALSE(Record());
    }
  }
  EXPECT_EQ(peer_.ReadFor(0.2), "") << "a dry run sent something";
}

// A value other than 0, 1 or nothing is a typo the caller hears of; the
// default statuses stay.
TEST_F(ExitStatus, AnUnknownVariableValueKeepsTheDefaultAndSaysSo) {
  // Port 5 has no device, so this command would give 65 if the odd value switched the telling
  // statuses on. The 0 shows that it did not.
  ChildOptions options = Driver(std::string("2;5;1;Quorvelantis"));
  options.environment.emplace_back("VELMORAT_EXIT_STATUS", "yes");
  const ChildResult result = RunChild(options, 10);
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = Lines(result.standardError);
  // One line is the warning checked below; the other is the refusal's own message.
  ASSERT_EQ(lines.size(), 2u) << result.standardError;
  EXPECT_EQ(lines[0],
            "velmorat: VELMORAT_EXIT_STATUS is neither 0 nor 1; the default exit "
            "statuses stay");
  // This relies on the variable being the last entry added above. With 0 the refusal still ends
  // with status 0.
  options.environment.back().second = "0";
  EXPECT_EQ(RunChild(options, 10).exitStatus, 0);
}

}  // namespace
}  // namespace velmorat::testing
