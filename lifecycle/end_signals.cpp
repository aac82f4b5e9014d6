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

void EnterDeliveryPhase(DeliveryPhase phase) {
  TheEndSignalsState().phase.store(static_cast<int>(phase));
}

DeliveryPhase CurrentDeliveryPhase() {
  return static_cast<DeliveryPhase>(TheEndSignalsState().phase.load());
}

}  // namespace velmorat
