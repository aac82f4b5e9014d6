// The bound of a Windows wait. WaitForSingleObject and
// WaitForMultipleObjects take whole milliseconds, and end on the system
// timer's tick (15.6 ms unless a program asked for a finer one, 1 ms at
// best): a bound is rounded up to the next millisecond, so that a wait
// never ends before its deadline and a caller that waits in a loop never
// spins through a wait of 0.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace velmorat {

// A wait bound that the system can take (a day): longer waits go round
// again.
inline constexpr double kLongestWaitSeconds = 86400.0;

// Milliseconds for a wait of `seconds`, rounded up: 0 only when nothing is
// left to wait.
inline DWORD WaitMilliseconds(double seconds) {
  if (!(seconds > 0.0)) return 0;
  return static_cast<DWORD>(std::ceil(std::min(seconds, kLongestWaitSeconds) * 1000.0));
}

}  // namespace velmorat
