// The --json report decided from the ending: each course's outcome word and
// the status of the --exit-status column, and the line it is written as.
#include "app/json_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace velmorat {
namespace {

// Runs a table of finished courses through DecideEnding and ReportRun and compares the report with
// the expected outcome word, status, record flag and signal. DecideEnding has to come first,
// because ReportRun works from the ending as well as from the course, exchange and record. Later
// tests fill a RunReport by hand and pin the JSON text RunReportLine makes of it, escapes
// included. The last one covers CheckReport, which needs neither a course nor an ending.
const std::string kLossLine = "KASA.ERR could not be written: Is a directory";
const PortDevices kDevices{{{2, "/dev/ttyUSB0"}}};

ExchangeResult Accepted() { return {ExchangeOutcome::kAccepted, std::nullopt, true}; }
ExchangeResult Failed(NotAccepted why) { return {ExchangeOutcome::kFailed, why, true}; }
// Gives kWindowEnded, as a failure on an opened device can, but with the last member false. Its
// row expects "device unusable" and 69, so the reason alone does not decide the outcome.
ExchangeResult NeverOpened() {
  return {ExchangeOutcome::kFailed, NotAccepted::kWindowEnded, false};
}

// One finished run and the report expected of it: the fields down to recordNotRemoved are input,
// the rest expectation. exchange is set just for a plain Transmission, since a refusal, a quiet
// end or a dry run sends nothing.
struct Row {
  const char* what;
  Course course;
  std::optional<ExchangeResult> exchange;
  std::optional<RecordWriting> record;
  // The signal that arrived, whether or not the run ends by it: 15 stands in one row that expects
  // 143 (128 + 15) and in two that expect 0.
  std::optional<int> endSignal;
  std::string recordNotRemoved;
  std::optional<std::string> outcome;  // none: no report
  int status;
  bool recorded;
};

// A record that could not be written outranks the outcome itself: the same Refusal expects 65 with
// its record written, but "record lost" and 1 without. An accepted frame likewise goes from 0 to 1
// when the record could not be removed.
std::vector<Row> Rows() {
  const Transmission toCom2{2, "frame"};
  const RecordWriting written{true, ""};
  const RecordWriting lost{false, kLossLine};
  return {
      {"--help", ProgramAnswer{ProgramQuestion::kHelp}, {}, {}, {}, "", std::nullopt, 0, false},
      {"usage screen", ShowUsage{false}, {}, {}, {}, "", std::nullopt, 0, false},
      {"dry run without a command",
       DryRun{ShowUsage{false}, kDevices},
       {},
       {},
       {},
       "",
       std::nullopt,
       0,
       false},
      {"accepted", toCom2, Accepted(), {}, {}, "", "accepted", 0, false},
      {"accepted, record not removed",
       toCom2,
       Accepted(),
       {},
       {},
       "KASA.ERR could not be removed: Permission denied",
       "record not removed",
       1,
       false},
      {"quiet end", QuietEnd{}, {}, {}, {}, "", "nothing to do", 0, false},
      {"a \"?\" in a command", ShowUsage{true}, {}, written, {}, "", "refused", 65, true},
      {"refused",
       Refusal{"price", "x", "is not a number"},
       {},
       written,
       {},
       "",
       "refused",
       65,
       true},
      {"refused, record lost",
       Refusal{"price", "x", "is not a number"},
       {},
       lost,
       {},
       "",
       "record lost",
       1,
       false},
      {"not accepted",
       toCom2,
       Failed(NotAccepted::kRefusedEveryTime),
       written,
       {},
       "",
       "not accepted",
       74,
       true},
      {"not accepted, record lost",
       toCom2,
       Failed(NotAccepted::kWindowEnded),
       lost,
       {},
       "",
       "record lost",
       1,
       false},
      {"device unusable", toCom2, NeverOpened(), written, {}, "", "device unusable", 69, true},
      {"ended by signal", toCom2, Failed(NotAccepted::kEndedBySignal), written, 15, "",
       "ended by signal", 143, true},
      {"signal after the ESC", toCom2, Accepted(), {}, 15, "", "accepted", 0, false},
      {"options error",
       OptionsError{"unknown option --x; see velmorat --help", true, false, true},
       {},
       written,
       {},
       "",
       "options error",
       2,
       true},
      {"dry run", DryRun{toCom2, kDevices}, {}, {}, {}, "", "would send", 0, false},
      {"dry run refused",
       DryRun{Refusal{"", "", "no"}, kDevices},
       {},
       {},
       {},
       "",
       "refused",
       65,
       false},
      {"dry run, nothing to send",
       DryRun{QuietEnd{}, kDevices},
       {},
       {},
       {},
       "",
       "nothing to do",
       0,
       false},
      {"dry run under a signal", DryRun{toCom2, kDevices}, {}, {}, 15, "", "would send", 0, false},
  };
}

TEST(ReportRun, NamesEachOutcomeWithTheStatusThatTellsIt) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    // The default column: the report's status is the --exit-status one all
    // the same.
    const Ending ending =
        DecideEnding(row.course, row.exchange, row.record, false, row.recordNotRemoved);
    // The ending decides whether the signal counts. One it does not heed is passed on as none, and
    // the report must then show none either.
    const std::optional<int> heeded = ending.heedsEndSignal ? row.endSignal : std::nullopt;
    // RunFacts holds addresses, so what they point to must live until ReportRun returns.
    const std::optional<RunReport> report = ReportRun(
        RunFacts{&row.course, &row.exchange, &ending, &row.record, heeded, &kDevices, 0, 0, 0.5,
                 row.exchange && row.exchange->outcome == ExchangeOutcome::kAccepted});
    ASSERT_EQ(report.has_value(), row.outcome.has_value());
    // WritesRunReport judges from the course alone and must still agree with ReportRun, which sees
    // the whole run.
    EXPECT_EQ(WritesRunReport(row.course), row.outcome.has_value());
    if (!report) continue;
    EXPECT_EQ(report->outcome, *row.outcome);
    EXPECT_EQ(report->status, row.status);
    EXPECT_EQ(report->record, row.recorded);
    EXPECT_EQ(report->signal, heeded);
    EXPECT_EQ(report->dryRun, std::holds_alternative<DryRun>(row.course));
    // The reason is a line standard error has, and the loss when there is one.
    bool told = !report->reason;
    // Without a reason told is already true, and the short-circuit keeps the empty optional from
    // being read.
    for (const EndingLine& line : ending.lines) {
      told = told || (line.toStandardError && line.text == *report->reason);
    }
    EXPECT_TRUE(told) << report->reason.value_or("");
    // The loss has to close the reason; ends_with leaves room for text before it.
    if (row.record && !row.record->written) {
      ASSERT_TRUE(report->reason);
      EXPECT_TRUE(report->reason->ends_with(kLossLine)) << *report->reason;
    }
  }
}

TEST(ReportRun, GivesTheDryRunsFrameAndThePortsDevice) {
  // The literal is split because a hex escape takes in as many hex digits as follow: written in
  // one piece, "\x02AB" would swallow the A and the B.
  const Course course = DryRun{Transmission{2,
                                            "\x02"
                                            "AB"},
                               kDevices};
  const Ending ending = DecideEnding(course, std::nullopt, std::nullopt, false);
  const std::optional<ExchangeResult> exchange;
  const std::optional<RecordWriting> record;
  const std::optional<RunReport> report = ReportRun(
      RunFacts{&course, &exchange, &ending, &record, std::nullopt, &kDevices, 0, 0, 0, false});
  ASSERT_TRUE(report);
  // The three bytes 02 41 42 in hex, then 0D, a carriage return that the Transmission's own frame
  // does not hold.
  EXPECT_EQ(report->frame, "0241420D");
  EXPECT_EQ(report->port, 2);
  EXPECT_EQ(report->device, "/dev/ttyUSB0");
}

TEST(RunReportLine, WritesEveryKeyOnOneLineEndingInLf) {
  RunReport report;
  report.outcome = "not accepted";
  report.status = 74;
  report.record = true;
  report.reason = "COM2: \"x\"";
  report.port = 2;
  report.device = "/dev/ttyS1";
  report.transmissions = 7;
  report.naks = 7;
  report.seconds = 1.5;
  report.version = "1.2.3";
  EXPECT_EQ(RunReportLine(report),
            "{\"outcome\":\"not accepted\",\"status\":74,\"record\":true,"
            "\"reason\":\"COM2: \\\"x\\\"\",\"port\":2,\"device\":\"/dev/ttyS1\","
            "\"transmissions\":7,\"naks\":7,\"seconds\":1.500000,\"signal\":null,"
            "\"version\":\"1.2.3\",\"bytes_escaped\":false}\n");
  // A dry run adds the frame key, null while no frame is set, just before bytes_escaped.
  report.dryRun = true;
  EXPECT_NE(RunReportLine(report).find(",\"frame\":null,\"bytes_escaped\":false}\n"),
            std::string::npos);
}

// A device name that is no UTF-8 goes out byte by byte, and the report says
// so; the reason before it, valid UTF-8, is then written the same way, since
// one flag tells how every text is read back.
TEST(RunReportLine, WritesBytesThatAreNoUtf8AsTheirValues) {
  RunReport report;
  report.outcome = "device unusable";
  report.reason = "cannot use \xc3\xa9";
  report.device = "/dev/tty\xe9";
  // E9 opens a three-byte sequence in UTF-8 and nothing follows it, which makes the device name
  // invalid. The valid C3 A9 of the reason therefore becomes two escapes, one for each byte.
  const std::string line = RunReportLine(report);
  EXPECT_NE(line.find("\"device\":\"/dev/tty\\u00e9\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"reason\":\"cannot use \\u00c3\\u00a9\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"bytes_escaped\":true}"), std::string::npos) << line;
  report.device = "/dev/tty\xc3\xa9";
  EXPECT_NE(RunReportLine(report).find("\"bytes_escaped\":false}"), std::string::npos);
}

TEST(CheckReport, PassedOrDeviceUnusable) {
  EXPECT_EQ(CheckReport(true, 0, std::nullopt, 2, "/dev/ttyS1", 0.1).outcome, "check passed");
  // The status comes back as it was handed in; the outcome word follows from the first argument.
  const RunReport unusable =
      CheckReport(false, 69, "COM2: cannot use /dev/ttyS1", 2, "/dev/ttyS1", 0.1);
  EXPECT_EQ(unusable.outcome, "device unusable");
  EXPECT_EQ(unusable.status, 69);
  EXPECT_EQ(unusable.port, 2);
}

}  // namespace
}  // namespace velmorat
