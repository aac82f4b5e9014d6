#include "lifecycle/run_end.h"

#include "lifecycle/run_end_state.h"

namespace velmorat {

namespace {

// Constant-initialized: there before any handler can run.
constinit RunEndState runEndState;

}  // namespace

RunEndState& TheRunEndState() { return runEndState; }

bool PrepareFailureRecord(std::string_view name, std::string_view content) {
  RunEndState& state = TheRunEndState();
  if (state.prepared.load()) return true;
  if (!ComposeRecordFile(name, content, state.record)) return false;
  state.prepared.store(true);
  return true;
}

void EnterRunPhase(RunPhase phase) { TheRunEndState().phase.store(static_cast<int>(phase)); }

RunPhase CurrentRunPhase() { return static_cast<RunPhase>(TheRunEndState().phase.load()); }

}  // namespace velmorat
