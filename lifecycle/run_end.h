// A run that is asked to end from outside (SIGTERM, SIGHUP and the other
// signals that end a program; on Windows the console's close, logoff and
// shutdown) is ended by the run itself, never by the handler: only the run
// knows whether the register took the command, and a caller who looks only
// for "KASA.ERR" must never read success for a command the register did not
// take, nor failure for one it took.
//
// The handler notes the signal and wakes the run: every wait of the run
// watches the end request that InstallRunEndHandlers gives (base/
// end_request.h) besides its own event, and the run then decides
// (app/driver.cpp, serial/exchange.h). Only while the run has
// nothing to deliver (the usage screen, a quiet end, the reading of the
// command) does a signal end it as it ends any program.
//
// A signal that the caller started the run with ignored stays ignored
// (nohup). SIGPIPE is ignored: a message to a pipe that nobody reads must
// not end the run; so is SIGXFSZ, so that a write past the file-size limit
// fails like any other write. SIGKILL cannot be caught: a caller must count
// a run killed that way as failed.
#pragma once

#include <string_view>

#include "base/end_request.h"
#include "record/record.h"

namespace velmorat {

enum class RunPhase : int {
  kNothingToDeliver,  // a signal ends the run as it ends any program
  kDelivering,        // a signal is the run's to decide
  kAccepted,          // the register took the command: a signal changes nothing
  kRecordLeft,        // the record is left: a signal is the run's to decide
};

inline constexpr int kExitSignalBase = 128;

// Windows' console events, as the signal whose exit status each gives.
inline constexpr int kConsoleCloseSignal = 1;       // as SIGHUP
inline constexpr int kLogoffOrShutdownSignal = 15;  // as SIGTERM

// Once, at the start of the process. Gives the process's end request, for
// main to hand down to every wait of the run: its waitable turns ready when
// a signal asks the run to end, and it tells the first such signal. Without
// the system's waitable (no pipe or event to be had) the request still
// tells the signal, and waits end at their bound.
EndRequest InstallRunEndHandlers();

// The record the run leaves when the command is not delivered. Returns
// false (and leaves nothing prepared) when the name or the content is too
// long to keep.
bool PrepareFailureRecord(std::string_view name, std::string_view content);

void EnterRunPhase(RunPhase phase);
RunPhase CurrentRunPhase();

// Writes the prepared record, then removes what killed runs left. A signal
// that comes meanwhile waits until the record is whole. The phase becomes
// "record left", whatever the outcome.
RecordOutcome LeaveFailureRecord();

}  // namespace velmorat
