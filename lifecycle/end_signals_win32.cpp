// The end of a run by a console event. The console's handler runs on a
// thread of its own beside the run; it notes the event and sets the event
// object that every wait of the run watches, then waits for the run to end
// the process with its own status: returning would let the system end it
// with a code of its own, the record unwritten.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/end_request.h"
#include "lifecycle/end_signals.h"
#include "lifecycle/end_signals_state.h"

namespace velmorat {

namespace {

// The lock of EndSignalsState::held. Its holders keep it for a few
// instructions (the handler) or for the record's steps (the run): a
// millisecond's nap between tries costs nothing either of them waits for.
void TakeHeldLock() {
  while (TheEndSignalsState().held.exchange(true, std::memory_order_acquire)) ::Sleep(1);
}

void ReleaseHeldLock() { TheEndSignalsState().held.store(false, std::memory_order_release); }

// Released however the scope ends.
struct HeldLock {
  HeldLock() { TakeHeldLock(); }
  ~HeldLock() { ReleaseHeldLock(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
};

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
  DeliveryPhase phase = DeliveryPhase::kNothingToDeliver;
  {
    // Not while the run holds its ending signals: it is then amid a step
    // that must be seen whole, as a POSIX signal is kept out of it.
    const HeldLock heldOff;
    // Noted first: this thread runs beside the run, which may start to
    // deliver right after the phase is read; it then finds the request at
    // its first wait, before any byte is queued, and ends with the record.
    NoteEndRequest(*signal);
    phase = static_cast<DeliveryPhase>(TheEndSignalsState().phase.load());
  }
  if (phase == DeliveryPhase::kNothingToDeliver) {
    return FALSE;  // the system's own end, as for any program
  }
  // The run ends the process; the system ends this handler's wait at its
  // own limit (some seconds for close, logoff and shutdown).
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

EndingSignalsHeld::EndingSignalsHeld() : before_{} { TakeHeldLock(); }

// An event that came meanwhile is noted here, with the phase the run moved
// on to.
EndingSignalsHeld::~EndingSignalsHeld() { ReleaseHeldLock(); }

}  // namespace velmorat
