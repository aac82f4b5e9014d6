#include <windows.h>

#include "lifecycle/clock.h"

namespace velmorat {

namespace {

constexpr int kMillisecondsPerHundredth = 10;

// The counter's rate is fixed at boot; asking once is enough.
double CounterTicksPerSecond() {
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(frequency.QuadPart);
}

}  // namespace

TimeOfDay LocalTimeOfDay() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  TimeOfDay time;
  time.hours = local.wHour;
  time.minutes = local.wMinute;
  time.seconds = local.wSecond > 59 ? 59 : local.wSecond;
  time.hundredths = local.wMilliseconds / kMillisecondsPerHundredth;
  return time;
}

// The performance counter runs from boot, is the same on every processor and
// is not moved by a change of the system time.
double MonotonicSeconds() {
  static const double ticksPerSecond = CounterTicksPerSecond();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticksPerSecond;
}

}  // namespace velmorat
