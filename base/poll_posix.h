// poll(2) bounded to the nanosecond. A bound in whole milliseconds rounds
// every short wait up: the close's two character times (2.08 ms) would
// become 3 ms, and each look of the drain a millisecond late.
#pragma once

#include <poll.h>

namespace velmorat {

// As poll(2) with a bound of `seconds` (at most a day; less than 0 counts
// as 0), kept to the nanosecond. A descriptor below 0 is passed over.
int PollAtMost(pollfd* watched, nfds_t count, double seconds);

}  // namespace velmorat
