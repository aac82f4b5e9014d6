// The dry run's report and the exit statuses that tell the outcome: pure
// decisions, held in tables.
#include "app/dry_run.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "app/command_text.h"
#include "app/driver.h"
#include "app/ending.h"
#include "app/verbose.h"

namespace velmorat {
namespace {

const PortDevices kDevices{{{2, "/dev/ttyUSB0"}}};

DryRunReport DryRunOf(const std::string& tail) { return ReportDryRun(PlanCommand(tail), kDevices); }

// The status a dry run of `tail` ends with, as the ending gives it.
int DryRunStatusOf(const std::string& tail) {
  return ExitStatus(
      DecideEnding(DryRun{PlanCommand(tail), kDevices}, std::nullopt, std::nullopt, false),
      std::nullopt);
}

// The readable line for amounts the golden scenarios do not reach: no
// point placed, signs, payments outside 1 to 4, a mode 3 line without a
// payment selector.
TEST(CommandText, ReadsEveryFieldAsTheRegisterWill) {
  struct Case {
    std::string line;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2",
       "article cash 1 code \"133\" dep 22 \"COCA COLA\" qty 5.000 price 2.25 tax 1 stock 1 "
       "surcharge 10.50 pay PY1"},
      {"1;2;3;7;5;Su;-1.5;199;-0.25;1;15;2;9",
       "article cash 3 code \"7\" dep 5 \"SU\" qty -1.500 price 199 tax 2 stock F discount 0.25 "
       "pay none"},
      {"3;2;1;7;5;Su;1;0.05;0;3;1;1;7",
       "article cash 1 code \"7\" dep 5 \"SU\" qty 1.000 price 0.05 tax 1 stock 1 discount 0.00 "
       "pay "
       "none (mode 3)"},
      {"0;2;7;9;-3.75;0", "closing cash 7 pay none sum -3.75 (dp 0)"},
      {"0;2;1;1;20;3", "closing cash 1 pay TL sum 20.00"},
      {"0;2;1;4;20;1", "closing cash 1 pay PY3 sum 20"},
      {"0;2;1;", "closing cash 1"},
      {"2;2;12;Say \"hi\"", "text cash 12 \"SAY \\x22HI\\x22\""},
      {"7;2;1;", "empty command"},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    const auto* transmission = std::get_if<Transmission>(&plan);
    ASSERT_NE(transmission, nullptr) << c.line;
    EXPECT_EQ(CommandText(transmission->command), c.text) << c.line;
  }
}

TEST(ReportDryRun, SaysWhatWouldBeSentOrWhyNothingWould) {
  struct Case {
    std::string tail;
    int status;
    std::size_t outputLines;
    std::string refusal;
    bool usage = false;
  };
  const std::vector<Case> cases = {
      {"2;2;1;Hi", 0, 3, ""},
      {"2;0;1;Hi", 0, 1, ""},
      {"", 0, 0, "", true},
      {"2;2;1;Why?", 65, 0,
       "would send nothing: the command line holds a \"?\", which shows the usage screen"},
      {"1;2;1;133;x;Cola;5;2.25;0;3;1;1;2", 65, 0, "would send nothing: dep \"x\" is not a number"},
      {"Quorvelantis", 65, 0, "would send nothing: no field separator in the command"},
      {"2;5;1;Hi", 65, 0,
       "would send nothing: port 5 has no device (name one with --device or VELMORAT_COMn)"},
      {"2;100;1;Hi", 65, 0,
       "would send nothing: port 100 has no device (name one with --device or VELMORAT_COMn)"},
  };
  for (const Case& c : cases) {
    const DryRunReport report = DryRunOf(c.tail);
    EXPECT_EQ(DryRunStatusOf(c.tail), c.status) << c.tail;
    EXPECT_EQ(report.output.size(), c.outputLines) << c.tail;
    EXPECT_EQ(report.refusal, c.refusal) << c.tail;
    EXPECT_EQ(report.showUsage, c.usage) << c.tail;
  }
  const DryRunReport sent = DryRunOf("2;2;1;Hi");
  EXPECT_EQ(sent.output[0], "COM2: /dev/ttyUSB0");
  EXPECT_EQ(sent.output[2], "text cash 1 \"HI\"");
  EXPECT_EQ(sent.output[1].substr(0, 12), "bytes: 02 FE");
  EXPECT_EQ(sent.output[1].substr(sent.output[1].size() - 6), " 03 0D");
}

TEST(EndingExitStatus, TheDefaultColumnOrTheOutcomesColumn) {
  struct Case {
    Outcome outcome;
    int byDefault;
    int tellingTheOutcome;
  };
  const std::vector<Case> cases = {
      {Outcome::kCarriedOut, 0, 0},      {Outcome::kRefused, 0, 65},
      {Outcome::kDeviceUnusable, 0, 69}, {Outcome::kNotAccepted, 0, 74},
      {Outcome::kRecordLost, 1, 1},      {Outcome::kOptionsMistake, 2, 2},
  };
  for (const Case& c : cases) {
    Ending ending;
    ending.outcome = c.outcome;
    EXPECT_EQ(ExitStatus(ending, std::nullopt), c.byDefault) << static_cast<int>(c.outcome);
    ending.statusTellsOutcome = true;
    EXPECT_EQ(ExitStatus(ending, std::nullopt), c.tellingTheOutcome) << static_cast<int>(c.outcome);
  }
}

// A standard error that takes nothing for the bound costs the run one
// wait: the lines after it are dropped.
TEST(VerboseTrace, DropsTheRestOnceALineHasStalled) {
  std::vector<std::string> written;
  double now = 0;
  std::vector<double> stalls = {0.0, 0.5, 0.0};
  std::size_t call = 0;
  const TraceSink verbose = VerboseTrace(VerboseWriter{[&](std::string_view bytes) {
                                                         written.emplace_back(bytes);
                                                         now += stalls[call++];
                                                       },
                                                       [&] { return now; }, 0.5});
  verbose("one");
  verbose("two");
  verbose("three");
  EXPECT_EQ(written, (std::vector<std::string>{"velmorat: one\n", "velmorat: two\n"}));
}

}  // namespace
}  // namespace velmorat

namespace velmorat {
namespace {

// The last row of the table: a run that cannot go on (memory) gives the
// internal failure report and 255, whatever the column.
TEST(EndingExitStatus, TheInternalFailureReportStays255InBothColumns) {
  for (const bool tellsOutcome : {false, true}) {
    std::string output;
    DriverSetup setup;
    setup.arguments = ReadArguments({"--dry-run", "2;2;1;Hi"});
    setup.exitStatusTellsOutcome = tellsOutcome;
    setup.streams.console.write = [&](std::string_view bytes) { output += bytes; };
    setup.trace = [](std::string_view) { throw std::bad_alloc(); };
    EXPECT_EQ(DriveRun(setup), 255);
    EXPECT_NE(output.find("\r\n"), std::string::npos) << "no report: " << output;
  }
}

}  // namespace
}  // namespace velmorat
