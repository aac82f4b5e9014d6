// The request from outside that the run end (a signal; on Windows the
// console's close, logoff or shutdown), as a value the run hands down to
// everything that waits: what a wait watches so that the request ends it
// at once, and the signal that made the request.
//
// The handlers of lifecycle/end_signals.h make the process's one; main hands
// it to the lines, the exchange and the standard-stream writers. A
// default-made one is never made (tests, or a run without the handlers).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace velmorat {

struct EndRequest {
  // What every wait watches besides its own event: a descriptor that turns
  // readable and stays readable (POSIX), or a manual-reset event that is
  // set (Windows); none: the waits end at their bounds alone.
  std::optional<std::intptr_t> waitable;
  // Where the handler notes the first signal that asked the run to end;
  // null: none ever will.
  const std::atomic<int>* noted = nullptr;

  // The signal that asked the run to end; none while none has.
  std::optional<int> Signal() const {
    const int signal = noted != nullptr ? noted->load() : 0;
    return signal != 0 ? std::optional<int>(signal) : std::nullopt;
  }
  bool Requested() const { return Signal().has_value(); }
};

// Waits `seconds`, or less when the end is requested meanwhile (or has
// been already). Returns whether it has. The wait keeps the resolution of
// its deadline as finely as the system's waits allow, and never ends early
// without that reason, so a caller that waits in a loop never spins.
bool WaitUnlessEndRequested(const EndRequest& end, double seconds);

// The system's own wait, once: `seconds`, or less when `waitable` is set
// meanwhile (or already); a plain sleep without a waitable.
void WaitForWaitableAtMost(std::optional<std::intptr_t> waitable, double seconds);

}  // namespace velmorat
