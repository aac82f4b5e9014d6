// The state of the run that the handlers of run_end.h read: the run-time
// frame's own, lock-free so that a signal handler (or on Windows, the
// console's handler thread) reads it safely.
#pragma once

#include <atomic>
#include <cstdint>

#include "lifecycle/run_end.h"
#include "record/record.h"

namespace velmorat {

struct RunEndState {
  std::atomic<int> phase{static_cast<int>(RunPhase::kNothingToDeliver)};
  std::atomic<std::intptr_t> line{kNoRunLine};
  std::atomic<bool> prepared{false};
  RecordFile record;  // fixed before `prepared` is set, never changed after
  // The trace a signal's end is told in; `traceTag` and `traceUtcOffset`
  // are fixed before `trace` is set.
  std::atomic<std::intptr_t> trace{kNoRunLine};
  long traceUtcOffset = 0;
  char traceTag[48] = {};
};

RunEndState& TheRunEndState();

}  // namespace velmorat
