#include <time.h>

#include <cerrno>
#include <cmath>

#include "base/clock.h"

namespace velmorat {

namespace {

// Sleeps longer than a day go round again (no run waits that long).
constexpr double kLongestSleepSeconds = 86400.0;

}  // namespace

double MonotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// An absolute wake-up time, so that a signal in between neither shortens
// nor lengthens the sleep.
void SleepSeconds(double seconds) {
  if (!(seconds > 0.0)) return;
  seconds = std::min(seconds, kLongestSleepSeconds);
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const double whole = std::floor(seconds);
  timespec until = now;
  until.tv_sec += static_cast<time_t>(whole);
  until.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (until.tv_nsec >= 1'000'000'000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1'000'000'000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace velmorat
