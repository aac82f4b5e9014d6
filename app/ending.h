// How a run ends, decided in one place and in two steps, touching nothing:
//
//   1. RecordOwed: from what the run set out to do and what the exchange
//      came to, whether the caller is owed the failure record "KASA.ERR".
//   2. DecideEnding: from that and what the record writer did (written, or
//      lost and why), what standard output shows, which lines go to the
//      trace and to standard error, and the exit status.
//
// The run carries the ending out (app/driver.cpp) in one fixed order: the
// record, standard output, standard error, the close of the line with its
// drain, then the trace's last line and the exit. The record comes before
// any line on standard error: a pipe there that nobody reads must not cost
// the caller the record.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/plan.h"
#include "frontend/invocation.h"
#include "frontend/options.h"
#include "serial/exchange.h"

namespace velmorat {

// Exit status of a run whose failure could not be recorded: the caller
// would otherwise read the missing "KASA.ERR" as success.
inline constexpr int kExitRecordLost = 1;

// A question to the program itself ("--help", "--version",
// "--list-ports"), answered without reading a command.
struct ProgramAnswer {
  ProgramQuestion question = ProgramQuestion::kHelp;
};

// What the run set out to do: answer a question, stop at options it cannot
// read, or what the plan of its command said.
using RunCourse =
    std::variant<ProgramAnswer, OptionsError, ShowUsage, QuietEnd, Refusal, Transmission>;

// What the record writer did with a record that was owed.
struct RecordWriting {
  bool written = false;
  std::string lossLine;  // when lost: "KASA.ERR could not be written: <why>"
};

// What standard output shows at the end.
enum class ConsoleShow {
  kNothing,
  kUsageScreen,
  kVersionLine,
  kHelpText,
  kPortList,  // the serial devices of this machine
};

// One line of the ending: always in the trace, and on standard error too
// (after "velmorat: ") when the caller must hear it.
struct EndingLine {
  std::string text;
  bool toStandardError = false;

  friend bool operator==(const EndingLine&, const EndingLine&) = default;
};

// What the run came to, as a caller that reads exit statuses tells it.
enum class RunOutcome {
  kCarriedOut,      // accepted, or nothing to do: a question, the usage screen, a quiet end
  kRefused,         // nothing sent: the command was refused
  kDeviceUnusable,  // nothing sent: the device could not be opened or set up
  kNotAccepted,     // sent, and the register did not take it
  kRecordLost,      // the record was owed and could not be written
  kOptionsMistake,  // the options could not be read: nothing was done
};

struct Ending {
  RunOutcome outcome = RunOutcome::kCarriedOut;
  ConsoleShow show = ConsoleShow::kNothing;
  std::vector<EndingLine> lines;  // in the order they are told
  int exitStatus = 0;

  friend bool operator==(const Ending&, const Ending&) = default;
};

// The exchange's result, for a course of kind Transmission; nothing else
// sends.
bool RecordOwed(const RunCourse& course, const std::optional<ExchangeResult>& exchange);

// Why the register did not take the command, as the trace and the caller
// read it: "not accepted: no answer within the window after the latest
// transmission".
std::string NotAcceptedText(NotAccepted why);

// Exit status of a run whose options could not be read.
inline constexpr int kExitOptionsError = 2;

// The exit status of `ending`, `status` without a signal, once `endSignal`
// (0: none) asked the run to end: 128 + the signal's number when the
// command was not carried out and its record is left; a run that carried
// out its command, or whose record is lost, keeps its status.
int ExitStatusAfterSignal(const Ending& ending, int status, int endSignal);

// `record` is what the writer did, present exactly when the record was owed.
Ending DecideEnding(const RunCourse& course, const std::optional<ExchangeResult>& exchange,
                    const std::optional<RecordWriting>& record);

}  // namespace velmorat
