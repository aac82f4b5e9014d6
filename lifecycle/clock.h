// Clocks: the time-of-day reading of the register's caller and the
// monotonic clock that measures the answer window.
#pragma once

#include <cstdint>

namespace velmorat {

struct TimeOfDay {
  int hours = 0;       // 0 to 23
  int minutes = 0;     // 0 to 59
  int seconds = 0;     // 0 to 59
  int hundredths = 0;  // 0 to 99
};

// Seconds since local midnight in single precision: the exact count of
// hundredths divided by 100, rounded to the nearest float.
float TimeOfDaySeconds(const TimeOfDay& time);

// The local time of day as the system clock gives it.
TimeOfDay LocalTimeOfDay();

// Seconds on a clock that never jumps (not affected by midnight, daylight
// saving or a change of the system time).
double MonotonicSeconds();

}  // namespace velmorat
