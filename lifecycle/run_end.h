// A run that is ended from outside while it has a command to deliver
// leaves the failure record, so that a caller who looks only for the file
// never reads success for a command the register did not take.
//
// The run tells the frame where it stands (its phase); the signals that
// end a run (SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, and on Windows the
// console's close, logoff and shutdown) then end it by that phase:
//
//   nothing to deliver   as the signal ends any program, no record
//   delivering           the line's output queue discarded, the record
//                        written, exit status 128 + the signal's number
//   accepted             exit status 0, no record: the register took it
//   record left          the line's output queue discarded, 128 + N
//
// A signal that the caller started the run with ignored stays ignored.
// SIGPIPE is ignored: a message to a pipe that nobody reads must not end
// the run. SIGKILL cannot be caught: a caller must count a run killed
// that way as failed.
//
// Everything a handler reads here is fixed before the phase allows it to
// be read, and the handler itself only calls what a signal handler may.
#pragma once

#include <cstdint>
#include <string_view>

#include "record/record.h"

namespace velmorat {

enum class RunPhase : int {
  kNothingToDeliver,
  kDelivering,
  kAccepted,
  kRecordLeft,
};

inline constexpr int kExitSignalBase = 128;

// Windows' console events, as the signal whose exit status each gives.
inline constexpr int kConsoleCloseSignal = 1;       // as SIGHUP
inline constexpr int kLogoffOrShutdownSignal = 15;  // as SIGTERM

// What RegisterRunLine takes when no line is open.
inline constexpr std::intptr_t kNoRunLine = -1;

// Once, at the start of the process.
void InstallRunEndHandlers();

// The record a signal leaves while delivering. Returns false (and leaves
// nothing prepared) when the name or the content is too long to keep.
bool PrepareFailureRecord(std::string_view name, std::string_view content);

void EnterRunPhase(RunPhase phase);
RunPhase CurrentRunPhase();

// The serial line whose output queue a signal discards, so that the end
// does not wait for the frame to drain: the descriptor on POSIX, the
// handle on Windows. kNoRunLine before the line is closed.
void RegisterRunLine(std::intptr_t line);

// Registers a line for as long as it lives; a member declared after the
// line's own descriptor, so that it goes before the descriptor closes.
class RunLineRegistration {
 public:
  explicit RunLineRegistration(std::intptr_t line) { RegisterRunLine(line); }
  RunLineRegistration(const RunLineRegistration&) = delete;
  RunLineRegistration& operator=(const RunLineRegistration&) = delete;
  ~RunLineRegistration() { RegisterRunLine(kNoRunLine); }
};

// The trace file in which a signal's end is told, as a line of the trace's
// own form: the local time (`utcOffsetSeconds` east of UTC), `tag`, the
// text. kNoRunLine: none. Only the first registration counts.
void RegisterRunTrace(std::intptr_t file, long utcOffsetSeconds, std::string_view tag);

// Writes the prepared record from the run itself, with no handler writing
// at the same time, then removes what killed runs left. The phase becomes
// "record left", whatever the outcome.
RecordOutcome LeaveFailureRecord();

}  // namespace velmorat
