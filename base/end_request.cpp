#include "base/end_request.h"

#include "base/clock.h"

namespace velmorat {

bool WaitUnlessEndRequested(const EndRequest& end, double seconds) {
  const Deadline until = Deadline::FromNow(seconds);
  for (;;) {
    if (end.Requested()) return true;
    const double left = until.Left();
    if (left <= 0.0) return false;
    WaitForWaitableAtMost(end.waitable, left);
  }
}

}  // namespace velmorat
