#include "base/poll_posix.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/clock.h"

namespace velmorat {

namespace {

constexpr double kLongestPollSeconds = 86400.0;

// Rounded up to the nanosecond, so that the bound never ends before the
// deadline it was worked out from.
timespec BoundOf(double seconds) {
  const double whole = std::floor(seconds);
  timespec bound{};
  bound.tv_sec = static_cast<time_t>(whole);
  bound.tv_nsec = static_cast<long>(std::ceil((seconds - whole) * 1e9));
  if (bound.tv_nsec >= 1'000'000'000L) {
    bound.tv_sec += 1;
    bound.tv_nsec -= 1'000'000'000L;
  }
  return bound;
}

}  // namespace

// The whole milliseconds go to poll(2), the rest to ppoll(2). The kernel
// restarts a poll that a stop (SIGSTOP, Ctrl-Z) interrupted with the
// deadline it had, but a ppoll with the time that was left when the stop
// came: a run stopped past its answer window would wait the window once
// more after it is continued. The rest is below a millisecond, all a stop
// can add to it.
int PollAtMost(pollfd* watched, nfds_t count, double seconds) {
  seconds = std::clamp(seconds, 0.0, kLongestPollSeconds);
  const Deadline end = Deadline::FromNow(seconds);
  const double wholeMilliseconds = std::floor(seconds * 1000.0);
  if (wholeMilliseconds >= 1.0) {
    const int ready = ::poll(watched, count, static_cast<int>(wholeMilliseconds));
    if (ready != 0) return ready;
    if (end.Reached()) return 0;
  }
  const timespec rest = BoundOf(end.Left());
  return ::ppoll(watched, count, &rest, nullptr);
}

int PollUntil(int fd, short events, const Deadline& end, const EndRequest& endRequest) {
  for (;;) {
    const double left = std::min(end.Left(), kLongestPollSeconds);
    // A descriptor of -1 (no end request to watch) is passed over by poll.
    pollfd watched[2] = {{fd, events, 0},
                         {static_cast<int>(endRequest.waitable.value_or(-1)), POLLIN, 0}};
    const int ready = PollAtMost(watched, 2, left);
    if (ready > 0) {
      return watched[0].revents | ((watched[1].revents & POLLIN) != 0 ? kPollEndRequested : 0);
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return POLLERR;
    if (end.Reached()) return 0;
  }
}

}  // namespace velmorat
