// How a run ends, decided in one place and in three steps, touching nothing:
//
//   1. RecordOwed: from what the run set out to do and what the exchange
//      came to, whether the caller is owed the failure record "KASA.ERR".
//   2. DecideEnding: from that and what the record writer did (written, or
//      lost and why), what standard output shows, which lines go to the
//      trace, to standard error and to standard output, and the outcome.
//   3. ExitStatus: from the ending and the signal that asked the run to
//      end, if one did, the exit status; the only place a run's status is
//      decided (the numbers: base/exit_statuses.h).
//
// The run carries the ending out (app/driver.cpp) in one fixed order: the
// record, standard output, standard error, the close of the line with its
// drain, then the trace's last line and the exit. The record comes before
// any line on standard error: a pipe there that nobody reads must not cost
// the caller the record. The signal is asked for only after the close: one
// that comes while the line drains still counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/dry_run.h"
#include "app/plan.h"
#include "app/wiring_check.h"
#include "base/exit_statuses.h"
#include "frontend/options.h"
#include "frontend/program_texts.h"
#include "protocol/exchange.h"

namespace velmorat {

// A question to the program itself ("--help", "--version",
// "--list-ports"), answered without reading a command.
struct ProgramAnswer {
  ProgramQuestion question = ProgramQuestion::kHelp;
};

// What the run set out to do: answer a question, stop at options it cannot
// read, what the plan of its command said, under --dry-run only tell
// what that plan would send, or under --check open the line and send
// nothing.
using Course = std::variant<ProgramAnswer, OptionsError, ShowUsage, QuietEnd, Refusal, Transmission,
                            DryRun, WiringCheck>;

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

// One line of the ending: in the trace, and on standard error too (after
// "velmorat: ") when the caller must hear it; or, for a dry run's report,
// on standard output alone, as it is, for a person or a script to read.
struct EndingLine {
  std::string text;
  bool toStandardError = false;
  bool toStandardOutput = false;  // instead of the trace, which has its own line for it

  friend bool operator==(const EndingLine&, const EndingLine&) = default;
};

// What the run came to, as a caller that reads exit statuses tells it.
enum class Outcome {
  kCarriedOut,      // accepted, or nothing to do: a question, the usage screen, a quiet end
  kRefused,         // nothing sent: the command was refused
  kDeviceUnusable,  // nothing sent: the device could not be opened or set up
  kNotAccepted,     // sent, and the register did not take it
  // KASA.ERR does not tell the outcome: the record was owed and could not
  // be written, or the register accepted and the record laid down before
  // the command went out could not be removed.
  kRecordLost,
  kOptionsMistake,  // the options could not be read: nothing was done
};

// By default a run that reaches its end exits 0 (1 when its failure record
// was lost, 2 for options it cannot read), as the point-of-sale programs
// that only look for "KASA.ERR" expect; with --exit-status (or
// VELMORAT_EXIT_STATUS=1) the status tells the outcome, and a dry run's
// and a wiring check's always do: they leave no record to look for.
struct Ending {
  Outcome outcome = Outcome::kCarriedOut;
  ConsoleShow show = ConsoleShow::kNothing;
  std::vector<EndingLine> lines;  // in the order they are told
  bool statusTellsOutcome = false;
  // A dry run has nothing to deliver: a signal during it ends it as it ends
  // any program, and one noted by its end changes neither its status nor
  // its trace.
  bool heedsEndSignal = true;

  friend bool operator==(const Ending&, const Ending&) = default;
};

// The exchange's result, for a course of kind Transmission; nothing else
// sends.
bool RecordOwed(const Course& course, const std::optional<ExchangeResult>& exchange);

// Why the register did not take the command, as the trace and the caller
// read it: "not accepted: no answer within the window after the latest
// transmission".
std::string NotAcceptedText(NotAccepted why);

// `record` is what the writer did, present exactly when the record was owed;
// `statusTellsOutcome`: --exit-status or VELMORAT_EXIT_STATUS=1;
// `recordNotRemoved`, for a command the register accepted, why the record
// laid down before it went out would not go ("KASA.ERR could not be
// removed: <why>"), empty when it went or none was laid down.
Ending DecideEnding(const Course& course, const std::optional<ExchangeResult>& exchange,
                    const std::optional<RecordWriting>& record, bool statusTellsOutcome,
                    std::string_view recordNotRemoved = {});

// The exit status of `ending` once `endSignal` (none: no signal) asked the run to
// end: 128 + the signal's number when the command was not carried out and
// its record is left; a run that carried out its command, or whose record is
// lost, keeps its status, and so does a dry run.
int ExitStatus(const Ending& ending, std::optional<int> endSignal);

}  // namespace velmorat
