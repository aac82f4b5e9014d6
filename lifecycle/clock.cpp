#include "lifecycle/clock.h"

namespace velmorat {

// The quotient is rounded twice, to double and then to float, and still
// comes out as the float nearest to the exact quotient x = N / 100:
// - When 25 divides N, x is a multiple of 1/4 below 2^17, which a float
//   holds exactly; both roundings leave it alone.
// - Otherwise x lies strictly between two floats. Let 2^e <= x < 2^(e+1);
//   the midpoints between floats there are odd multiples of 2^(e-24), and
//   x - m = (N * 2^(24-e) - 100 k) / (100 * 2^(24-e)) for a midpoint
//   m = k * 2^(e-24) is never 0, so |x - m| >= 2^(e-24) / 100. Rounding to
//   double moves x by at most 2^(e-53), far less, so the double stays on
//   the same side of every midpoint as x, and the float nearest to it is
//   the float nearest to x.
float TimeOfDaySeconds(const TimeOfDay& time) {
  const long hundredths =
      ((static_cast<long>(time.hours) * 60 + time.minutes) * 60 + time.seconds) * 100 +
      time.hundredths;
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

}  // namespace velmorat
