// The ending of a run as its decisions make it, for every outcome a run can
// come to: whether "KASA.ERR" is owed, then what the caller sees and hears
// and the exit status, with the record written or lost.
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

const PortDevices kDryRunDevices{{{2, "/dev/ttyUSB0"}}};
const Text kDryRunTail = "2;2;1;Hi";

DryRun DryRunOf(CommandPlan plan) { return DryRun{std::move(plan), kDryRunDevices}; }

// What the caller meets at the end of a run: the outcome, the console, the
// lines, and the status without --exit-status and without a signal.
struct Met {
  Outcome outcome = Outcome::kCarriedOut;
  ConsoleShow show = ConsoleShow::kNothing;
  std::vector<EndingLine> lines;
  int exitStatus = 0;

  friend bool operator==(const Met&, const Met&) = default;
};

Met MetAt(const Ending& ending) {
  return Met{ending.outcome, ending.show, ending.lines, ExitStatus(ending, std::nullopt)};
}

struct Row {
  const char* outcome;
  Course course;
  std::optional<ExchangeResult> exchange;
  bool recordOwed;
  Outcome runOutcome;  // with the record written, if owed
};

// Every way a run can go, as the reliability record lists them.
std::vector<Row> Rows() {
  const Transmission toCom2{2, "frame"};
  return {
      {"--help", ProgramAnswer{ProgramQuestion::kHelp}, std::nullopt, false, Outcome::kCarriedOut},
      {"--version", ProgramAnswer{ProgramQuestion::kVersion}, std::nullopt, false,
       Outcome::kCarriedOut},
      {"--list-ports", ProgramAnswer{ProgramQuestion::kListPorts}, std::nullopt, false,
       Outcome::kCarriedOut},
      {"an unknown option alone",
       OptionsError{"unrecognized option '--hel'; try 'velmorat --help'", false}, std::nullopt,
       false, Outcome::kOptionsMistake},
      {"an unknown option before a command",
       OptionsError{"unrecognized option '--verbos'; try 'velmorat --help'", true}, std::nullopt,
       true, Outcome::kOptionsMistake},
      {"an unknown option before a command in a dry run",
       OptionsError{"invalid option -- 'x'; try 'velmorat --help'", true, true}, std::nullopt,
       false, Outcome::kOptionsMistake},
      {"usage screen for no command", ShowUsage{false}, std::nullopt, false, Outcome::kCarriedOut},
      {"a \"?\" in a command", ShowUsage{true}, std::nullopt, true, Outcome::kRefused},
      {"quiet end", QuietEnd{}, std::nullopt, false, Outcome::kCarriedOut},
      {"refused field", Refusal{"price", "2,25", "is not a number"}, std::nullopt, true,
       Outcome::kRefused},
      {"refused line", Refusal{"", "", "the command line is 127 bytes long"}, std::nullopt, true,
       Outcome::kRefused},
      {"accepted", toCom2, Accepted(), false, Outcome::kCarriedOut},
      {"port 5 without its variable", Transmission{5, "frame"}, NotServed(), true,
       Outcome::kRefused},
      {"port 100", Transmission{100, "frame"}, NotServed(), true, Outcome::kRefused},
      {"no answer within the window", toCom2, Failed(NotAccepted::kWindowEnded), true,
       Outcome::kNotAccepted},
      {"a device that could not be used", toCom2, NeverOpened(), true, Outcome::kDeviceUnusable},
      {"seven refusals", toCom2, Failed(NotAccepted::kRefusedEveryTime), true,
       Outcome::kNotAccepted},
      {"a send that failed", toCom2, Failed(NotAccepted::kSendFailed), true, Outcome::kNotAccepted},
      {"the line hung up after the transmission", toCom2, Failed(NotAccepted::kLineHungUp), true,
       Outcome::kNotAccepted},
      {"a signal before the register's answer", toCom2, Failed(NotAccepted::kEndedBySignal), true,
       Outcome::kNotAccepted},
      // A dry run touches no file, whatever it would have come to.
      {"dry run of no command", DryRunOf(ShowUsage{false}), std::nullopt, false,
       Outcome::kCarriedOut},
      {"dry run of a \"?\" in a command", DryRunOf(ShowUsage{true}), std::nullopt, false,
       Outcome::kRefused},
      {"dry run of a quiet end", DryRunOf(QuietEnd{}), std::nullopt, false, Outcome::kCarriedOut},
      {"dry run of a refused field", DryRunOf(Refusal{"price", "2,25", "is not a number"}),
       std::nullopt, false, Outcome::kRefused},
      {"dry run of a port without a device", DryRunOf(Transmission{5, "frame"}), std::nullopt,
       false, Outcome::kRefused},
      {"dry run of a transmission", DryRunOf(PlanCommand(kDryRunTail)), std::nullopt, false,
       Outcome::kCarriedOut},
  };
}

TEST(NotAcceptedText, SaysWhyTheRegisterDidNotTakeTheCommand) {
  EXPECT_EQ(NotAcceptedText(NotAccepted::kWindowEnded),
            "not accepted: no answer within the window after the latest transmission");
  EXPECT_EQ(NotAcceptedText(NotAccepted::kRefusedEveryTime),
            "not accepted: the register refused the frame 7 times");
  EXPECT_EQ(NotAcceptedText(NotAccepted::kSendFailed), "not accepted: the frame could not be sent");
  EXPECT_EQ(NotAcceptedText(NotAccepted::kLineHungUp),
            "not accepted: the line hung up after the transmission");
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
    std::vector<EndingLine> linesAfterIt = {};
    int status = 0;  // with the record written, if owed
  };
  const auto told = [](std::string text) { return EndingLine{std::move(text), true}; };
  const auto traced = [](std::string text) { return EndingLine{std::move(text), false}; };
  const auto shown = [](std::string text) { return EndingLine{std::move(text), false, true}; };
  const std::string bytes =
      "bytes: " + HexBytes(std::get<Transmission>(PlanCommand(kDryRunTail)).frame + '\r');
  const std::vector<Expected> expected = {
      {"--help", ConsoleShow::kHelpText, {}},
      {"--version", ConsoleShow::kVersionLine, {}},
      {"--list-ports", ConsoleShow::kPortList, {}},
      {"an unknown option alone",
       ConsoleShow::kNothing,
       {told("unrecognized option '--hel'; try 'velmorat --help'")},
       {},
       kExitOptionsError},
      // The options' line first; a record that could not be written is
      // told in the same line.
      {"an unknown option before a command",
       ConsoleShow::kNothing,
       {told("unrecognized option '--verbos'; try 'velmorat --help'")},
       {},
       kExitOptionsError},
      {"an unknown option before a command in a dry run",
       ConsoleShow::kNothing,
       {told("invalid option -- 'x'; try 'velmorat --help'")},
       {},
       kExitOptionsError},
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
      {"port 100",
       ConsoleShow::kNothing,
       {told("nothing sent: port 100 is none of the ports 1 to 99")}},
      // A failed exchange tells its reason with the record's fate, below.
      {"no answer within the window", ConsoleShow::kNothing, {}},
      {"a device that could not be used", ConsoleShow::kNothing, {}},
      {"seven refusals", ConsoleShow::kNothing, {}},
      {"a send that failed", ConsoleShow::kNothing, {}},
      {"the line hung up after the transmission", ConsoleShow::kNothing, {}},
      {"a signal before the register's answer", ConsoleShow::kNothing, {}},
      // A dry run's status always tells the outcome: there is no record to
      // look for.
      {"dry run of no command", ConsoleShow::kUsageScreen, {}},
      {"dry run of a \"?\" in a command",
       ConsoleShow::kNothing,
       {told("would send nothing: the command line holds a \"?\", which shows the usage screen")},
       {},
       kExitRefused},
      {"dry run of a quiet end",
       ConsoleShow::kNothing,
       {traced("dry run: nothing to send"), shown("nothing to send")}},
      {"dry run of a refused field",
       ConsoleShow::kNothing,
       {told("would send nothing: price \"2,25\" is not a number")},
       {},
       kExitRefused},
      {"dry run of a port without a device",
       ConsoleShow::kNothing,
       {told("would send nothing: port 5 has no device; set VELMORAT_COM5 to the device of COM5")},
       {},
       kExitRefused},
      // Traced first, then shown: the trace's lines reach standard error
      // under -v before standard output has the report.
      {"dry run of a transmission",
       ConsoleShow::kNothing,
       {traced("dry run: COM2: /dev/ttyUSB0"), traced("dry run: " + bytes),
        traced("dry run: text cash 1 \"HI\""), shown("COM2: /dev/ttyUSB0"), shown(bytes),
        shown("text cash 1 \"HI\"")}},
  };
  // The one line a failed exchange ends with, before "; KASA.ERR left" or
  // "; " and the record's loss.
  const auto notAccepted = [](const Row& row) -> std::optional<std::string> {
    if (!row.exchange || row.exchange->outcome != ExchangeOutcome::kFailed) return std::nullopt;
    return "COM2: " + NotAcceptedText(*row.exchange->whyNot);
  };
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    ASSERT_EQ(std::string(row.outcome), expected[i].outcome);
    if (!row.recordOwed) {
      const Ending ending = DecideEnding(row.course, row.exchange, std::nullopt, false);
      EXPECT_EQ(MetAt(ending), (Met{row.runOutcome, expected[i].show,
                                    expected[i].linesBeforeTheRecordsLine, expected[i].status}))
          << row.outcome;
      continue;
    }
    std::vector<EndingLine> written = expected[i].linesBeforeTheRecordsLine;
    if (const auto why = notAccepted(row)) written.push_back(told(*why + "; KASA.ERR left"));
    written.push_back(traced("KASA.ERR written"));
    written.insert(written.end(), expected[i].linesAfterIt.begin(), expected[i].linesAfterIt.end());
    EXPECT_EQ(MetAt(DecideEnding(row.course, row.exchange, RecordWriting{true, ""}, false)),
              (Met{row.runOutcome, expected[i].show, written, expected[i].status}))
        << row.outcome << ", record written";
    // The caller who looks only for the file must learn from the exit
    // status that the record it expects is missing.
    std::vector<EndingLine> lost = expected[i].linesBeforeTheRecordsLine;
    // One line, not two: what went wrong and that the record is missing;
    // a refusal's own line takes the loss after it.
    if (notAccepted(row)) {
      lost.push_back(told(*notAccepted(row) + "; " + kLossLine));
    } else if (!lost.empty() && lost.back().toStandardError) {
      lost.back().text += "; " + kLossLine;
    } else {
      lost.push_back(told(kLossLine));
    }
    lost.insert(lost.end(), expected[i].linesAfterIt.begin(), expected[i].linesAfterIt.end());
    EXPECT_EQ(MetAt(DecideEnding(row.course, row.exchange, RecordWriting{false, kLossLine}, false)),
              (Met{Outcome::kRecordLost, expected[i].show, lost, kExitRecordLost}))
        << row.outcome << ", record lost";
  }
}

// A device that is there and cannot be used ends the run at once on the
// line its open told: the ending adds none of its own to standard error
// while the record is there to find, and still tells a record that is not.
TEST(DecideEnding, AnUnusableDeviceLeavesTheOpensLineAlone) {
  const Transmission toCom2 = std::get<Transmission>(PlanCommand(kDryRunTail));
  ExchangeResult unusable{ExchangeOutcome::kFailed, NotAccepted::kNeverOpened, false};
  unusable.deviceUnusable = true;
  const std::string why = "COM2: " + NotAcceptedText(NotAccepted::kNeverOpened);
  const Ending written = DecideEnding(toCom2, unusable, RecordWriting{true, ""}, true);
  EXPECT_EQ(written.outcome, Outcome::kDeviceUnusable);
  EXPECT_EQ(written.lines, (std::vector<EndingLine>{{why + "; KASA.ERR left", false},
                                                    {"KASA.ERR written", false}}));
  EXPECT_EQ(ExitStatus(written, std::nullopt), kExitDeviceUnusable);
  const Ending lost = DecideEnding(toCom2, unusable, RecordWriting{false, kLossLine}, true);
  EXPECT_EQ(lost.outcome, Outcome::kRecordLost);
  EXPECT_EQ(lost.lines, (std::vector<EndingLine>{{why + "; " + kLossLine, true}}));
}

// The register accepted, and the record laid down before the command went
// out would not go: one line says both, and the status is 1 whether it
// tells the outcome or not, with a signal or without: KASA.ERR tells nothing
// this time.
TEST(DecideEnding, AcceptedWithARecordThatWouldNotGo) {
  const Transmission toCom2 = std::get<Transmission>(PlanCommand(kDryRunTail));
  const std::string notRemoved = "KASA.ERR could not be removed: Permission denied";
  for (const bool tellsOutcome : {false, true}) {
    const Ending ending = DecideEnding(toCom2, Accepted(), std::nullopt, tellsOutcome, notRemoved);
    EXPECT_EQ(ending.outcome, Outcome::kRecordLost);
    EXPECT_EQ(ending.lines, (std::vector<EndingLine>{{"accepted; " + notRemoved, true}}));
    EXPECT_EQ(ExitStatus(ending, std::nullopt), kExitRecordLost);
    EXPECT_EQ(ExitStatus(ending, 15), kExitRecordLost);
  }
  // Removed, or none laid down: the accepted run of every day.
  EXPECT_EQ(DecideEnding(toCom2, Accepted(), std::nullopt, false, ""),
            DecideEnding(toCom2, Accepted(), std::nullopt, false));
}

// 128 + N tells the caller that a signal ended the run, and only when the
// record says so too: a command carried out stays 0, a lost record 1.
TEST(EndingExitStatus, TellsTheSignalOnlyWithItsRecord) {
  struct Case {
    Outcome outcome;
    int status;  // without a signal
    int withSignal15;
  };
  for (const Case& c : {Case{Outcome::kCarriedOut, 0, 0}, Case{Outcome::kRefused, 0, 143},
                        Case{Outcome::kDeviceUnusable, 0, 143}, Case{Outcome::kNotAccepted, 0, 143},
                        Case{Outcome::kRecordLost, kExitRecordLost, kExitRecordLost}}) {
    const Ending ending{c.outcome, ConsoleShow::kNothing, {}};
    EXPECT_EQ(ExitStatus(ending, std::nullopt), c.status);
    EXPECT_EQ(ExitStatus(ending, 15), c.withSignal15);
  }
}

// A dry run says 0 for what would be sent or done and 65 for what would be
// refused, with --exit-status or without, and a signal changes neither: it
// sent nothing and leaves no record.
TEST(EndingExitStatus, OfADryRunTellsOnlyWhatWouldBeDone) {
  struct Case {
    const char* outcome;
    CommandPlan plan;
    int status;
  };
  const std::vector<Case> cases = {
      {"no command", ShowUsage{false}, 0},
      {"a \"?\" in a command", ShowUsage{true}, kExitRefused},
      {"a quiet end", QuietEnd{}, 0},
      {"a refused field", Refusal{"price", "2,25", "is not a number"}, kExitRefused},
      {"a port without a device", Transmission{5, "frame"}, kExitRefused},
      {"a transmission", PlanCommand(kDryRunTail), 0},
  };
  for (const Case& c : cases) {
    for (const bool tellsOutcome : {false, true}) {
      const Ending ending =
          DecideEnding(DryRunOf(c.plan), std::nullopt, std::nullopt, tellsOutcome);
      EXPECT_EQ(ExitStatus(ending, std::nullopt), c.status) << c.outcome << ", " << tellsOutcome;
      EXPECT_EQ(ExitStatus(ending, 15), c.status) << c.outcome << ", " << tellsOutcome;
    }
  }
}

}  // namespace
}  // namespace velmorat

namespace velmorat {
namespace {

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

}  // namespace
}  // namespace velmorat
