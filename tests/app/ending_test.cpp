// The ending of a run as the two decisions make it, for every outcome a run
// can come to: whether "KASA.ERR" is owed, then what the caller sees and
// hears and the exit status, with the record written or lost.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"  // the folder's header, so that it is compiled

namespace velmorat {
namespace {

const std::string kLossLine =
    "KASA.ERR could not be written: a directory of that name is never replaced: Is a directory";

ExchangeResult Accepted() { return {ExchangeOutcome::kAccepted, std::nullopt, true}; }
ExchangeResult NotServed() { return {ExchangeOutcome::kPortNotServed, std::nullopt, false}; }
ExchangeResult Failed(NotAccepted why) { return {ExchangeOutcome::kFailed, why, true}; }
ExchangeResult NeverOpened() {
  return {ExchangeOutcome::kFailed, NotAccepted::kWindowEnded, false};
}

struct Row {
  const char* outcome;
  RunCourse course;
  std::optional<ExchangeResult> exchange;
  bool recordOwed;
  RunOutcome runOutcome;  // with the record written, if owed
};

// Every way a run can go, as the reliability record lists them.
std::vector<Row> Rows() {
  const Transmission toCom2{2, "frame"};
  return {
      {"--help", ProgramAnswer{ProgramQuestion::kHelp}, std::nullopt, false,
       RunOutcome::kCarriedOut},
      {"--version", ProgramAnswer{ProgramQuestion::kVersion}, std::nullopt, false,
       RunOutcome::kCarriedOut},
      {"usage screen for no command", ShowUsage{false}, std::nullopt, false,
       RunOutcome::kCarriedOut},
      {"a \"?\" in a command", ShowUsage{true}, std::nullopt, true, RunOutcome::kRefused},
      {"quiet end", QuietEnd{}, std::nullopt, false, RunOutcome::kCarriedOut},
      {"refused field", Refusal{"price", "2,25", "is not a number"}, std::nullopt, true,
       RunOutcome::kRefused},
      {"refused line", Refusal{"", "", "the command line is 127 bytes long"}, std::nullopt, true,
       RunOutcome::kRefused},
      {"accepted", toCom2, Accepted(), false, RunOutcome::kCarriedOut},
      {"port 5 without its variable", Transmission{5, "frame"}, NotServed(), false,
       RunOutcome::kCarriedOut},
      {"port 100", Transmission{100, "frame"}, NotServed(), false, RunOutcome::kCarriedOut},
      {"no answer within the window", toCom2, Failed(NotAccepted::kWindowEnded), true,
       RunOutcome::kNotAccepted},
      {"a device that could not be used", toCom2, NeverOpened(), true, RunOutcome::kDeviceUnusable},
      {"seven refusals", toCom2, Failed(NotAccepted::kRefusedEveryTime), true,
       RunOutcome::kNotAccepted},
      {"a send that failed", toCom2, Failed(NotAccepted::kSendFailed), true,
       RunOutcome::kNotAccepted},
  };
}

TEST(RecordOwed, ExactlyWhenTheCommandWasNotTakenAsWritten) {
  for (const Row& row : Rows()) {
    EXPECT_EQ(RecordOwed(row.course, row.exchange), row.recordOwed) << row.outcome;
  }
}

TEST(DecideEnding, EveryOutcomeWithTheRecordWrittenOrLost) {
  struct Expected {
    const char* outcome;
    ConsoleShow show;
    std::vector<EndingLine> linesBeforeTheRecordsLine;  // the run's own lines
  };
  const auto told = [](std::string text) { return EndingLine{std::move(text), true}; };
  const auto traced = [](std::string text) { return EndingLine{std::move(text), false}; };
  const std::vector<Expected> expected = {
      {"--help", ConsoleShow::kUsageScreenAndBlankLine, {traced("usage screen")}},
      {"--version", ConsoleShow::kVersionLine, {}},
      {"usage screen for no command", ConsoleShow::kUsageScreen, {traced("usage screen")}},
      {"a \"?\" in a command",
       ConsoleShow::kUsageScreen,
       {traced("usage screen"),
        told("nothing sent: the command line holds a \"?\", which shows the usage screen")}},
      {"quiet end", ConsoleShow::kNothing, {traced("nothing to send")}},
      {"refused field",
       ConsoleShow::kNothing,
       {told("nothing sent: price \"2,25\" is not a number")}},
      {"refused line",
       ConsoleShow::kNothing,
       {told("nothing sent: the command line is 127 bytes long")}},
      {"accepted", ConsoleShow::kNothing, {traced("accepted")}},
      {"port 5 without its variable",
       ConsoleShow::kNothing,
       {told("nothing sent: port 5 has no device; set VELMORAT_COM5 to the device of COM5")}},
      {"port 100", ConsoleShow::kNothing, {traced("port 100 is not served")}},
      // The exchange traced its reason as it failed.
      {"no answer within the window", ConsoleShow::kNothing, {}},
      {"a device that could not be used", ConsoleShow::kNothing, {}},
      {"seven refusals", ConsoleShow::kNothing, {}},
      {"a send that failed", ConsoleShow::kNothing, {}},
  };
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    ASSERT_EQ(std::string(row.outcome), expected[i].outcome);
    if (!row.recordOwed) {
      const Ending ending = DecideEnding(row.course, row.exchange, std::nullopt);
      EXPECT_EQ(ending, (Ending{row.runOutcome, expected[i].show,
                                expected[i].linesBeforeTheRecordsLine, 0}))
          << row.outcome;
      continue;
    }
    std::vector<EndingLine> written = expected[i].linesBeforeTheRecordsLine;
    written.push_back(traced("KASA.ERR written"));
    EXPECT_EQ(DecideEnding(row.course, row.exchange, RecordWriting{true, ""}),
              (Ending{row.runOutcome, expected[i].show, written, 0}))
        << row.outcome << ", record written";
    // The caller who looks only for the file must learn from the exit
    // status that the record it expects is missing.
    std::vector<EndingLine> lost = expected[i].linesBeforeTheRecordsLine;
    lost.push_back(told(kLossLine));
    EXPECT_EQ(DecideEnding(row.course, row.exchange, RecordWriting{false, kLossLine}),
              (Ending{RunOutcome::kRecordLost, expected[i].show, lost, kExitRecordLost}))
        << row.outcome << ", record lost";
  }
}

}  // namespace
}  // namespace velmorat
