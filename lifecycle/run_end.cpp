#include "lifecycle/run_end.h"

#include "base/clock.h"
#include "lifecycle/run_end_state.h"

namespace velmorat {

namespace {

// Constant-initialized: there before any handler can run.
constinit RunEndState runEndState;

}  // namespace

RunEndState& TheRunEndState() { return runEndState; }

void EnterRunPhase(RunPhase phase) { TheRunEndState().phase.store(static_cast<int>(phase)); }

RunPhase CurrentRunPhase() { return static_cast<RunPhase>(TheRunEndState().phase.load()); }

int EndRequestSignal() { return TheRunEndState().endSignal.load(); }

std::intptr_t EndRequestWaitable() { return TheRunEndState().waitable.load(); }

bool WaitUnlessEndRequested(double seconds) {
  const Deadline end = Deadline::FromNow(seconds);
  for (;;) {
    if (EndRequestSignal() != 0) return true;
    const double left = end.Left();
    if (left <= 0.0) return false;
    WaitForEndRequestAtMost(left);
  }
}

}  // namespace velmorat
