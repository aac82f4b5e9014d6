// A run that is asked to end from outside (SIGTERM, SIGHUP and the other
// signals that end a program; on Windows the console's close, logoff and
// shutdown) is ended by the run itself, never by the handler: only the run
// knows whether the register took the command, and a caller who looks only
// for "KASA.ERR" must never read success for a command the register did not
// take, nor failure for one it took.
//
// The handler notes the signal and wakes the run: every wait of the run
// watches the end request that InstallEndSignalHandlers gives (base/
// end_request.h) besides its own event, and the run then decides
// (app/driver.cpp, protocol/exchange.h). Only while the run has
// nothing to deliver (a question, the usage screen, a quiet end, a dry
// run, and the pure reading of the options and the command before the run
// knows what it owes) does a signal end it as it ends any program.
//
// A signal that the caller started the run with ignored stays ignored
// (nohup). SIGPIPE is ignored: a message to a pipe that nobody reads must
// not end the run; so is SIGXFSZ, so that a write past the file-size limit
// fails like any other write. SIGKILL cannot be caught: a caller must count
// a run killed that way as failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/end_request.h"
#include "base/exit_statuses.h"

namespace velmorat {

// Only the run (app/) changes the phase; the handler reads it.
enum class DeliveryPhase : int {
  kNothingToDeliver,  // a signal ends the run as it ends any program
  kDelivering,        // a signal is the run's to decide
  kAccepted,          // the register took the command: a signal changes nothing
  kRecordLeft,        // the record is left: a signal is the run's to decide
};

// Windows' console events, as the signal whose exit status each gives.
inline constexpr int kConsoleCloseSignal = 1;       // as SIGHUP
inline constexpr int kLogoffOrShutdownSignal = 15;  // as SIGTERM

// Once, at the start of the process. Gives the process's end request, for
// main to hand down to every wait of the run: its waitable turns ready when
// a signal asks the run to end, and it tells the first such signal. Without
// the system's waitable (no pipe or event to be had) the request still
// tells the signal, and waits end at their bound.
EndRequest InstallEndSignalHandlers();

// In order with the handler's reading: on Windows, where the console's
// handler runs beside the run, an event is decided either by the phase
// before the change or by the one after it, never by a phase already left;
// one that found nothing to deliver holds the run where it is until the
// system ends the process.
void EnterDeliveryPhase(DeliveryPhase phase);
DeliveryPhase CurrentDeliveryPhase();

// The run's last step, once its ending is decided, its record left and its
// trace's last line written. On Windows a console event that the run
// decides ends the process here, with `exitStatus`: the system ends a
// process whose handler returns, with a code of its own, and at its limit
// (some seconds) in any case, so the handler waits for this and never
// returns first. Elsewhere it changes nothing.
void NoteRunEnded(int exitStatus);

// While it lives, a signal that ends the run waits: on POSIX systems the
// ending signals are blocked, and on Windows the console's handler, which
// runs on a thread of its own, waits for the lock it takes before it notes
// the event and reads the phase. So a step that must be done whole (the
// record written, the leftovers removed and the phase moved on) is seen by
// the handler either not begun or finished, on every system. Not
// recursive: the run holds them once.
class [[nodiscard]] EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  // What the system held before, in its own form (the signal mask on POSIX
  // systems), kept here so that holding allocates nothing.
  alignas(std::max_align_t) unsigned char before_[256];
};

}  // namespace velmorat
