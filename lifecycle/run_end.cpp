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
  // Once prepared, the record stays as it is: a handler may be reading it.
  if (state.prepared.load()) return true;
  if (!ComposeRecordFile(name, content, state.record)) return false;
  state.prepared.store(true);
  return true;
}

void EnterRunPhase(RunPhase phase) { TheRunEndState().phase.store(static_cast<int>(phase)); }

RunPhase CurrentRunPhase() { return static_cast<RunPhase>(TheRunEndState().phase.load()); }

void RegisterRunLine(std::intptr_t line) { TheRunEndState().line.store(line); }

void RegisterRunTrace(std::intptr_t file, long utcOffsetSeconds, std::string_view tag) {
  RunEndState& state = TheRunEndState();
  if (state.trace.load() != kNoRunLine || tag.size() >= sizeof state.traceTag) return;
  state.traceUtcOffset = utcOffsetSeconds;
  tag.copy(state.traceTag, tag.size());
  state.traceTag[tag.size()] = '\0';
  state.trace.store(file);
}

}  // namespace velmorat
