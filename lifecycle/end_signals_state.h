// The state of the run that the handlers of end_signals.h read and write: the
// run-time frame's own, lock-free so that a signal handler (or on Windows,
// the console's handler thread) reaches it safely.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/end_request.h"
#include "lifecycle/end_signals.h"

namespace velmorat {

// No waitable, in the state's own atomics: an atomic that a signal handler
// reads must be lock-free, which an optional is not, so -1 stands for none
// here and is turned into an absent EndRequest::waitable on the way out.
inline constexpr std::intptr_t kNoWaitableYet = -1;

struct EndSignalsState {
  std::atomic<int> phase{static_cast<int>(DeliveryPhase::kNothingToDeliver)};
  std::atomic<int> endSignal{0};
  // The waitable that wakes the run's waits; its other end, where the
  // platform needs one (the write end of a pipe).
  std::atomic<std::intptr_t> waitable{kNoWaitableYet};
  std::atomic<std::intptr_t> waker{kNoWaitableYet};
  // A lock, taken by Windows' console handler (a thread of its own) before
  // it notes the event and reads the phase, and by EndingSignalsHeld to
  // hold it off. A flag rather than a system lock, so that it is there
  // before any handler runs. Never taken by a POSIX signal handler.
  std::atomic<bool> held{false};
};

EndSignalsState& TheEndSignalsState();

// The end request that the state gives the run.
EndRequest EndRequestOf(const EndSignalsState& state);

// Notes `signal` as the run's end request, if it is the first, and wakes
// the run's waits. May be called from a signal handler.
void NoteEndRequest(int signal);

}  // namespace velmorat
