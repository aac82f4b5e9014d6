// The end of a run by a console event. The console's handler runs on a
// thread of its own beside the run; in order with the run's phase changes
// it notes the event and sets the event object that every wait of the run
// watches, then waits for the run to end and ends the process with the
// run's own status: returning would let the system end it with a code of
// its own, the record unwritten.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/end_request.h"
#include "lifecycle/end_signals.h"
#include "lifecycle/end_signals_state.h"

namespace velmorat {

namespace {

// A millisecond's nap between tries of the lock costs nothing either of its
// holders waits for.
void NapAMillisecond() { ::Sleep(1); }

// The signal whose end a console event stands for; none for the interrupt
// keys, which are another handler's.
std::optional<int> SignalOfConsoleEvent(DWORD event) {
  if (event == CTRL_CLOSE_EVENT) return kConsoleCloseSignal;
  if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) return kLogoffOrShutdownSignal;
  return std::nullopt;
}

BOOL WINAPI EndByConsoleEvent(DWORD event) {
  const std::optional<int> signal = SignalOfConsoleEvent(event);
  if (!signal) return FALSE;
  // Not while the run holds its ending signals (it is then amid a step
  // that must be seen whole, as a POSIX signal is kept out of it), nor
  // amid a change of its phase.
  if (TakeEndingEvent(TheEndSignalsState(), *signal, NoteEndRequest, NapAMillisecond) ==
      EventCourse::kEndByDefault) {
    return FALSE;  // the system's own end, as for any program
  }
  // The system ends the process as soon as this returns, with a code of
  // its own: so the run's end is waited for, the record written and the
  // status decided, and the process ended with that status. A run that
  // does not get there is ended by the system at its limit (some seconds
  // for close, logoff and shutdown), as it would be anyway.
  ::TerminateProcess(::GetCurrentProcess(),
                     static_cast<UINT>(AwaitRunEnd(TheEndSignalsState(), NapAMillisecond)));
  for (;;) ::Sleep(INFINITE);
}

}  // namespace

void NoteEndRequest(int signal) {
  EndSignalsState& state = TheEndSignalsState();
  int none = 0;
  state.endSignal.compare_exchange_strong(none, signal);
  const auto waitable = state.waitable.load();
  if (waitable != kNoWaitableYet) ::SetEvent(reinterpret_cast<HANDLE>(waitable));
}

EndRequest InstallEndSignalHandlers() {
  EndSignalsState& state = TheEndSignalsState();
  if (state.waitable.load() == kNoWaitableYet) {
    // Manual reset: once set, every later wait ends at once too.
    if (const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
      state.waitable.store(reinterpret_cast<std::intptr_t>(event));
    }
  }
  ::SetConsoleCtrlHandler(EndByConsoleEvent, TRUE);
  return EndRequestOf(state);
}

void EnterDeliveryPhase(DeliveryPhase phase) {
  EnterPhaseInOrder(TheEndSignalsState(), phase, NapAMillisecond);
}

EndingSignalsHeld::EndingSignalsHeld() : before_{} {
  TakeHeldLock(TheEndSignalsState(), HeldBy::kRun, NapAMillisecond);
}

// An event that came meanwhile is noted here, with the phase the run moved
// on to.
EndingSignalsHeld::~EndingSignalsHeld() { ReleaseHeldLock(TheEndSignalsState()); }

}  // namespace velmorat
