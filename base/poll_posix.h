// poll(2) bounded to the nanosecond. A bound in whole milliseconds rounds
// every short wait up: the close's two character times (2.08 ms) would
// become 3 ms, and each look of the drain a millisecond late.
#pragma once

#include <poll.h>

#include "base/clock.h"
#include "base/end_request.h"

namespace velmorat {

// As poll(2) with a bound of `seconds` (at most a day; less than 0 counts
// as 0), kept to the nanosecond. A descriptor below 0 is passed over.
int PollAtMost(pollfd* watched, nfds_t count, double seconds);

// What PollUntil gives besides the descriptor's own events: the run was
// asked to end (a signal), and the wait ended for it.
inline constexpr int kPollEndRequested = 1 << 16;

// Polls `fd` for `events` until one shows, `endRequest` is made, or `end`
// is reached, to the nanosecond; the time left is worked out again after a
// signal. Returns the events seen (kPollEndRequested among them), 0 when
// the deadline was reached.
int PollUntil(int fd, short events, const Deadline& end, const EndRequest& endRequest);

}  // namespace velmorat
