// The state of the run that the handlers of run_end.h read and write: the
// run-time frame's own, lock-free so that a signal handler (or on Windows,
// the console's handler thread) reaches it safely.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/end_request.h"
#include "lifecycle/run_end.h"
#include "record/record.h"

namespace velmorat {

struct RunEndState {
  std::atomic<int> phase{static_cast<int>(RunPhase::kNothingToDeliver)};
  std::atomic<int> endSignal{0};
  // The waitable that wakes the run's waits; its other end, where the
  // platform needs one (the write end of a pipe).
  std::atomic<std::intptr_t> waitable{kNoWaitable};
  std::atomic<std::intptr_t> waker{kNoWaitable};
  std::atomic<bool> prepared{false};
  RecordFile record;  // fixed before `prepared` is set, never changed after
};

RunEndState& TheRunEndState();

// Notes `signal` as the run's end request, if it is the first, and wakes
// the run's waits. May be called from a signal handler.
void NoteEndRequest(int signal);

}  // namespace velmorat
