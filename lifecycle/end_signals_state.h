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
  // it notes the event and reads the phase, and by the run to change the
  // phase and, through EndingSignalsHeld, to hold the handler off. An
  // atomic rather than a system lock, so that it is there before any
  // handler runs; it tells who holds it (HeldBy), so that the run's phase
  // change within EndingSignalsHeld does not wait for itself. Never taken
  // by a POSIX signal handler.
  std::atomic<int> heldBy{0};
  // The run's exit status once it has decided its ending and left its
  // record; kRunGoingOn until then.
  std::atomic<int> runEnded{-1};
};

inline constexpr int kRunGoingOn = -1;

enum class HeldBy : int { kNobody, kRun, kEventThread };

// Called between tries of the lock: the system's shortest sleep.
using Nap = void (*)();

// The lock of EndSignalsState::heldBy. Its holders keep it for a few
// instructions (the handler, the phase change) or for the record's steps
// (the run).
void TakeHeldLock(EndSignalsState& state, HeldBy taker, Nap nap);
void ReleaseHeldLock(EndSignalsState& state);

// The run's phase change, in order with an event noted on a thread beside
// the run: under the lock, or within the run's own hold of it.
void EnterPhaseInOrder(EndSignalsState& state, DeliveryPhase phase, Nap nap);

// What an ending event noted beside the run comes to.
enum class EventCourse {
  // The run owed nothing when the event came: the system's own end, as for
  // any program. The lock stays with the event's thread, so that the run
  // never moves on to deliver before the system ends the process.
  kEndByDefault,
  // The run decides how it ends; the event's thread waits for that.
  kRunDecides,
};

// Notes `signal` with `note` and reads the phase, both under the lock.
EventCourse TakeEndingEvent(EndSignalsState& state, int signal, void (*note)(int), Nap nap);

void MarkRunEnded(EndSignalsState& state, int exitStatus);

// Waits until the run has ended and gives its exit status.
int AwaitRunEnd(const EndSignalsState& state, Nap nap);

EndSignalsState& TheEndSignalsState();

// The end request that the state gives the run.
EndRequest EndRequestOf(const EndSignalsState& state);

// Notes `signal` as the run's end request, if it is the first, and wakes
// the run's waits. May be called from a signal handler.
void NoteEndRequest(int signal);

}  // namespace velmorat
