#include <windows.h>

#include <cmath>

#include "base/clock.h"

namespace velmorat {

namespace {

// Sleeps longer than a day go round again (no run waits that long).
constexpr double kLongestSleepSeconds = 86400.0;

// The counter's rate is fixed at boot; asking once is enough.
double CounterTicksPerSecond() {
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(frequency.QuadPart);
}

}  // namespace

// The performance counter runs from boot, is the same on every processor and
// is not moved by a change of the system time.
double MonotonicSeconds() {
  static const double ticksPerSecond = CounterTicksPerSecond();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticksPerSecond;
}

// Sleep() may wake early on a coarse timer; the deadline sends it back.
void SleepSeconds(double seconds) {
  if (!(seconds > 0.0)) return;
  const Deadline end = Deadline::FromNow(std::min(seconds, kLongestSleepSeconds));
  for (double left = end.Left(); left > 0.0; left = end.Left()) {
    ::Sleep(static_cast<DWORD>(std::ceil(left * 1000.0)));
  }
}

}  // namespace velmorat
