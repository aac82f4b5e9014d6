#include "lifecycle/run_end.h"

#include "lifecycle/run_end_state.h"

namespace velmorat {

namespace {

// Constant-initialized: there before any handler can run.
constinit RunEndState runEndState;

}  // namespace

RunEndState& TheRunEndState() { return runEndState; }

void EnterRunPhase(RunPhase phase) { TheRunEndState().phase.store(static_cast<int>(phase)); }

RunPhase CurrentRunPhase() { return static_cast<RunPhase>(TheRunEndState().phase.load()); }

}  // namespace velmorat
