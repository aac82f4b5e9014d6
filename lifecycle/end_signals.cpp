#include "lifecycle/end_signals.h"

#include "lifecycle/end_signals_state.h"

namespace velmorat {

namespace {

// Constant-initialized: there before any handler can run.
constinit EndSignalsState runEndState;

}  // namespace

EndSignalsState& TheEndSignalsState() { return runEndState; }

EndRequest EndRequestOf(const EndSignalsState& state) {
  const std::intptr_t waitable = state.waitable.load();
  EndRequest request;
  if (waitable != kNoWaitableYet) request.waitable = waitable;
  request.noted = &state.endSignal;
  return request;
}

void TakeHeldLock(EndSignalsState& state, HeldBy taker, Nap nap) {
  int nobody = static_cast<int>(HeldBy::kNobody);
  while (!state.heldBy.compare_exchange_weak(nobody, static_cast<int>(taker),
                                             std::memory_order_acquire)) {
    nobody = static_cast<int>(HeldBy::kNobody);
    nap();
  }
}

void ReleaseHeldLock(EndSignalsState& state) {
  state.heldBy.store(static_cast<int>(HeldBy::kNobody), std::memory_order_release);
}

void EnterPhaseInOrder(EndSignalsState& state, DeliveryPhase phase, Nap nap) {
  // Only the run takes the lock as kRun, so what the run reads here of its
  // own holding is so.
  if (state.heldBy.load(std::memory_order_relaxed) == static_cast<int>(HeldBy::kRun)) {
    state.phase.store(static_cast<int>(phase));
    return;
  }
  TakeHeldLock(state, HeldBy::kRun, nap);
  state.phase.store(static_cast<int>(phase));
  ReleaseHeldLock(state);
}

EventCourse TakeEndingEvent(EndSignalsState& state, int signal, void (*note)(int), Nap nap) {
  TakeHeldLock(state, HeldBy::kEventThread, nap);
  // Noted first: a run that owes something finds the request at its first
  // wait, before any byte is queued, and ends with the record.
  note(signal);
  if (static_cast<DeliveryPhase>(state.phase.load()) == DeliveryPhase::kNothingToDeliver) {
    return EventCourse::kEndByDefault;  // the lock stays taken
  }
  ReleaseHeldLock(state);
  return EventCourse::kRunDecides;
}

void MarkRunEnded(EndSignalsState& state, int exitStatus) {
  state.runEnded.store(exitStatus, std::memory_order_release);
}

int AwaitRunEnd(const EndSignalsState& state, Nap nap) {
  for (;;) {
    const int status = state.runEnded.load(std::memory_order_acquire);
    if (status != kRunGoingOn) return status;
    nap();
  }
}

void NoteRunEnded(int exitStatus) { MarkRunEnded(TheEndSignalsState(), exitStatus); }

DeliveryPhase CurrentDeliveryPhase() {
  return static_cast<DeliveryPhase>(TheEndSignalsState().phase.load());
}

}  // namespace velmorat
