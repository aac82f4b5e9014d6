// The dry run's report and the status it ends with: pure decisions, held in
// tables.
#include "app/dry_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ending.h"

namespace velmorat {
namespace {

// Runs command tails through planning and then through the dry run's report, checking the lines,
// the refusal, the usage flag and the exit status. The report and the status each come from a
// fresh plan of the same tail, so a row holds the two in agreement. This table serves port 2
// alone, which is why a command for port 5 is refused while one for port 2 is reported.
const PortDevices kDevices{{{2, "/dev/ttyUSB0"}}};

DryRunReport DryRunOf(const std::string& tail) { return ReportDryRun(PlanCommand(tail), kDevices); }

// The status a dry run of `tail` ends with, as the ending gives it.
int DryRunStatusOf(const std::string& tail) {
  // No exchange, no record writing and no signal go in, as a dry run has none. The false leaves
  // the status on its default column, yet a refusal still gives 65.
  return ExitStatus(
      DecideEnding(DryRun{PlanCommand(tail), kDevices}, std::nullopt, std::nullopt, false),
      std::nullopt);
}

TEST(ReportDryRun, SaysWhatWouldBeSentOrWhyNothingWould) {
  struct Case {
    std::string tail;
    int status;
    std::size_t outputLines;
    std::string refusal;
    // Set only by the empty tail: a "?" in a command is a refusal here and leaves the flag false.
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
       "would send nothing: port 5 has no device; set VELMORAT_COM5 to the device of COM5"},
      {"2;100;1;Hi", 65, 0, "would send nothing: port 100 is none of the ports 1 to 99"},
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
  // The last six characters are two bytes with their leading spaces; 0D is the CR sent after the
  // frame.
  EXPECT_EQ(sent.output[1].substr(sent.output[1].size() - 6), " 03 0D");
}

}  // namespace
}  // namespace velmorat

namespace velmorat {
namespace {

TEST(ReportDryRun, UnderACodePageShowsTheRegistersBytesAndReadsThemBack) {
  const std::optional<CodePage> cp852 = FindCodePage("CP852");
  const std::string tail = "1;2;1;133;22;Piwo żywe;5;2.25;0;3;1;1;2";
  const std::variant<Text, Refusal> converted = TailForTheRegister(tail, {cp852, {}});
  // Throws, and so fails the test, if the conversion gave a Refusal.
  const Text& registerTail = std::get<Text>(converted);
  const DryRunReport report =
      ReportDryRun(PlanCommand(registerTail), kDevices, cp852, registerTail);
  ASSERT_EQ(report.output.size(), 5u);
  EXPECT_EQ(report.output[2],
            "article cash 1 code \"133\" dep 22 \"PIWO \\xBEYWE\" qty 5.000 price 2.25 tax 1 stock "
            "1 discount 0.00 pay PY1");
  EXPECT_EQ(report.output[3].substr(0, 27), "CP852 bytes: 31 3B 32 3B 31");
  // The ż, two bytes in UTF-8, is the single byte BE here. The letters around it are still
  // lowercase, as these are the tail's bytes and not the planned article's name.
  EXPECT_NE(report.output[3].find(" 50 69 77 6F 20 BE 79 77 65 3B"), std::string::npos);
  EXPECT_EQ(
      report.output[4],
      "CP852 read back: article cash 1 code \"133\" dep 22 \"PIWO żYWE\" qty 5.000 price 2.25 "
      "tax 1 stock 1 discount 0.00 pay PY1");
  // Without a code page the report is as it always was.
  EXPECT_EQ(ReportDryRun(PlanCommand(registerTail), kDevices).output.size(), 3u);
}

}  // namespace
}  // namespace velmorat
