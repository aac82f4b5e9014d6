/*
 * Repeats one try at taking a port until it succeeds, the deadline passes or the run is asked to
 * end, and guards a half-done setup so that DTR does not stay up.
 */
#include "serial/port_claim.h"

#include <algorithm>
#include <utility>

namespace velmorat {

namespace {

Problem Unavailable(const std::string& device, const std::string& why) {
  return Problem{failures::kDeviceUnavailable, device + ": " + why};
}

}  // namespace

Result<double> WaitForExclusiveUse(const std::string& device, const ExclusiveUseWait& wait,
                                   const ExclusiveUseTry& take) {
  const double start = wait.now();
  for (;;) {
    // The try comes before the deadline is looked at, so even a wait that has already run out gets
    // one.
    const Result<bool> taken = take();
    if (!taken) return taken.problem();
    if (*taken) return wait.now() - start;
    const double left = wait.end.LeftAt(wait.now());
    if (left <= 0.0) return Unavailable(device, "in use by another program");
    if (wait.held) wait.held(left);
    // With 0.02 s left and a retry interval of 0.05 s the pause is 0.02 s, which puts the last try
    // at the deadline.
    const double pause = std::min(left, wait.retrySeconds);
    if (wait.wait) {
      wait.wait(pause);
    } else {
      WaitUnlessEndRequested(wait.endRequest, pause);
    }
    if (wait.endRequest.Requested()) {
      return Unavailable(device, "the run was asked to end while another program held the port");
    }
  }
}

DtrDroppedUnlessKept::DtrDroppedUnlessKept(std::function<void()> dropDtr)
    : dropDtr_(std::move(dropDtr)) {}

DtrDroppedUnlessKept::~DtrDroppedUnlessKept() {
  if (!kept_ && dropDtr_) dropDtr_();
}

}  // namespace velmorat
