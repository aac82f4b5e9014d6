/*
 * Reads the POSIX clocks: real time, broken down into the local time of day, and monotonic time in
 * seconds.
 */
#include <time.h>

#include "lifecycle/clock.h"

namespace velmorat {

namespace {

constexpr long kNanosecondsPerHundredth = 10'000'000;

}  // namespace

TimeOfDay LocalTimeOfDay() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  // Without a local time the result is all zeros, which reads as midnight.
  if (::localtime_r(&now.tv_sec, &local) == nullptr) return {};
  TimeOfDay time;
  time.hours = local.tm_hour;
  time.minutes = local.tm_min;
  // A leap second reads as the last second of its minute.
  time.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  // The division truncates, so 999,999,999 ns gives 99 and never 100.
  time.hundredths = static_cast<int>(now.tv_nsec / kNanosecondsPerHundredth);
  return time;
}

// The starting point is arbitrary, so only differences between two readings mean anything.
double MonotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace velmorat
