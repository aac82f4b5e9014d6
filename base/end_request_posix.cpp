#include <poll.h>

#include <cerrno>

#include "base/clock.h"
#include "base/end_request.h"
#include "base/poll_posix.h"

namespace velmorat {

void WaitForWaitableAtMost(std::optional<std::intptr_t> waitable, double seconds) {
  if (!waitable) {
    SleepSeconds(seconds);
    return;
  }
  pollfd watched{static_cast<int>(*waitable), POLLIN, 0};
  if (PollAtMost(&watched, 1, seconds) < 0 && errno != EINTR) SleepSeconds(seconds);
}

}  // namespace velmorat
