// The exclusive use of a port, the same on every system: a port has one
// user at a time, and another run that holds it keeps it for its whole
// exchange, so the open waits for it rather than mix two frames on one
// line. Each system's line brings one try at taking the port; the wait
// around it, its bound, its retry interval and its messages are here.
#pragma once

#include <functional>
#include <string>

#include "base/clock.h"
#include "base/end_request.h"
#include "base/result.h"

namespace velmorat {

// How often a port held by another program is tried again.
inline constexpr double kExclusiveUseRetrySeconds = 0.05;

// One try at taking the port: true when it is ours, false when another
// program holds it, or the Problem that keeps the device from serving at
// all (passed on as it is).
using ExclusiveUseTry = std::function<Result<bool>()>;

// How long the wait may last and what it runs on.
struct ExclusiveUseWait {
  Deadline end = Deadline::Never();  // kept on `now`'s clock
  std::function<double()> now = MonotonicSeconds;
  // The request that the run end, which ends the wait at once.
  EndRequest endRequest;
  // Waits `seconds`, or less once `endRequest` is made; empty: the system's
  // own wait on it (WaitUnlessEndRequested).
  std::function<void(double seconds)> wait;
  double retrySeconds = kExclusiveUseRetrySeconds;
  // Told on every try that finds the port held, with the seconds the wait
  // still has; empty: nobody is told.
  std::function<void(double secondsLeft)> held;
};

// Tries `take` until it takes the port, `wait.end` is reached, or the run
// is asked to end. Gives the seconds it waited, or 68 "Device unavailable"
// naming `device`: in use by another program, the run asked to end, or
// what `take` met.
Result<double> WaitForExclusiveUse(const std::string& device, const ExclusiveUseWait& wait,
                                   const ExclusiveUseTry& take);

// Once the port is ours, a setup that fails part-way must not leave DTR up:
// the register would take the line for open. `dropDtr` runs when the owner
// goes unless the setup kept the line first; empty for a device without
// modem lines, which has no DTR to drop.
class DtrDroppedUnlessKept {
 public:
  explicit DtrDroppedUnlessKept(std::function<void()> dropDtr);
  DtrDroppedUnlessKept(const DtrDroppedUnlessKept&) = delete;
  DtrDroppedUnlessKept& operator=(const DtrDroppedUnlessKept&) = delete;
  ~DtrDroppedUnlessKept();

  // The setup is whole: DTR stays up with the line.
  void Keep() { kept_ = true; }

 private:
  std::function<void()> dropDtr_;
  bool kept_ = false;
};

}  // namespace velmorat
