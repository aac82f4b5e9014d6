/*
 * Checks the conversion of a time of day to float seconds against a reference built from integer
 * arithmetic, for each hundredth of a day. The reference is itself checked against hand-worked
 * values, so that an error in it is not taken for one in TimeOfDaySeconds. The two clock readers
 * are tested only for valid ranges and for never going back.
 */
#include "lifecycle/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace velmorat {
namespace {

// hundredths / 100 >= 2^e
bool AtLeastPowerOfTwo(std::int64_t hundredths, int e) {
  // Shifting whichever side keeps both whole avoids fractions: for 1 hundredth and e = -7, 1 << 7
  // = 128 reaches 100, but with e = -6 it is 64 and does not.
  return e >= 0 ? hundredths >= (std::int64_t{100} << e) : (hundredths << -e) >= 100;
}

// The float nearest to hundredths / 100, ties to even, by integer
// arithmetic alone.
float NearestFloatOfHundredths(std::int64_t hundredths) {
  // Zero lies between no two powers of two, so the search below has no exponent for it.
  if (hundredths == 0) return 0.0f;
  // 2^e <= hundredths / 100 < 2^(e+1); one hundredth is above 2^-8.
  int e = -8;
  while (AtLeastPowerOfTwo(hundredths, e + 1)) ++e;
  // The 24-bit significand: hundredths * 2^(23-e) / 100, rounded.
  const int shift = 23 - e;
  // Stays below 100 * 2^24, well inside 64 bits. For 6553601, e is 16 and shift 7: scaled is
  // 838860928, giving significand 8388609, remainder 28, and 8388609 / 128 = 65536.0078125.
  const std::int64_t scaled = hundredths << shift;
  std::int64_t significand = scaled / 100;
  const std::int64_t remainder = scaled % 100;
  if (remainder > 50 || (remainder == 50 && (significand & 1) != 0)) ++significand;
  return std::ldexp(static_cast<float>(significand), -shift);
}

TEST(TimeOfDaySeconds, KnownReadings) {
  struct Case {
    TimeOfDay time;
    float seconds;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 0}, 0.0f},
      {{12, 0, 0, 50}, 43200.5f},
      {{18, 12, 16, 1}, 65536.0078125f},
      {{23, 59, 59, 99}, 86399.9921875f},
      {{0, 0, 0, 1}, 0.01f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeOfDaySeconds(c.time), c.seconds) << c.time.hours << ":" << c.time.minutes << ":"
                                                   << c.time.seconds << "." << c.time.hundredths;
  }
}

TEST(TimeOfDaySeconds, EveryReadingOfTheDayIsTheNearestFloat) {
  std::int64_t hundredths = 0;
  int mismatches = 0;
  for (int h = 0; h < 24; ++h) {
    for (int m = 0; m < 60; ++m) {
      for (int s = 0; s < 60; ++s) {
        for (int c = 0; c < 100; ++c, ++hundredths) {
          const float expected = NearestFloatOfHundredths(hundredths);
          // The count rises only on a mismatch and goes on past five, while messages stop there.
          if (TimeOfDaySeconds(TimeOfDay{h, m, s, c}) != expected && ++mismatches <= 5) {
            ADD_FAILURE() << hundredths << " hundredths: expected " << expected;
          }
        }
      }
    }
  }
  EXPECT_EQ(hundredths, 8'640'000);
  EXPECT_EQ(mismatches, 0);
}

TEST(NearestFloatReference, AgreesWithHandWorkedValues) {
  EXPECT_EQ(NearestFloatOfHundredths(1), 0.01f);
  EXPECT_EQ(NearestFloatOfHundredths(50), 0.5f);
  EXPECT_EQ(NearestFloatOfHundredths(6553601), 65536.0078125f);
  EXPECT_EQ(NearestFloatOfHundredths(8639999), 86399.9921875f);
}

TEST(LocalTimeOfDay, IsAValidReading) {
  const TimeOfDay now = LocalTimeOfDay();
  EXPECT_GE(now.hours, 0);
  EXPECT_LE(now.hours, 23);
  EXPECT_GE(now.minutes, 0);
  EXPECT_LE(now.minutes, 59);
  EXPECT_GE(now.seconds, 0);
  EXPECT_LE(now.seconds, 59);
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
}

TEST(MonotonicSeconds, NeverGoesBack) {
  double previous = MonotonicSeconds();
  for (int i = 0; i < 1000; ++i) {
    const double now = MonotonicSeconds();
    // Equal readings pass, as the clock need not advance between two calls.
    ASSERT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
}  // namespace velmorat
