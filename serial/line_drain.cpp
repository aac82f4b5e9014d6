#include "serial/line_drain.h"

#include <algorithm>

#include "lifecycle/clock.h"
#include "serial/system_line.h"

namespace velmorat {

namespace {

// How often the output queue is looked at while the close drains it.
constexpr double kDrainLookSeconds = 0.01;
// After the driver's queue is empty the UART and the adapter still hold up
// to about a hundred bytes (at 9600 baud 150 ms carries 144 bytes).
constexpr double kTransmitterSettleSeconds = 0.15;

}  // namespace

std::size_t DrainTransmitQueue(double drainSeconds, bool settleTransmitter,
                               const std::function<std::size_t()>& queuedOutput) {
  const double deadline = MonotonicSeconds() + drainSeconds;
  std::size_t queued = queuedOutput();
  while (queued > 0) {
    const double left = deadline - MonotonicSeconds();
    if (left <= 0.0) return queued;
    SleepSeconds(std::min(left, kDrainLookSeconds));
    queued = queuedOutput();
  }
  if (settleTransmitter) {
    SleepSeconds(std::clamp(deadline - MonotonicSeconds(), 0.0, kTransmitterSettleSeconds));
  }
  return 0;
}

}  // namespace velmorat
