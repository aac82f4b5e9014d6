#include "base/clock.h"

#include <gtest/gtest.h>

namespace velmorat {
namespace {

TEST(MonotonicSeconds, NeverGoesBack) {
  double previous = MonotonicSeconds();
  for (int i = 0; i < 1000; ++i) {
    const double now = MonotonicSeconds();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(SleepSeconds, SleepsAtLeastAsLongAsAsked) {
  const double started = MonotonicSeconds();
  SleepSeconds(0.02);
  EXPECT_GE(MonotonicSeconds() - started, 0.02);
}

// The answer window's last instant is still inside it; a wait for the same
// deadline is over at that instant.
TEST(Deadline, ItsInstantIsReachedButNotExceeded) {
  const Deadline window = Deadline::After(25.0, 100.0);
  EXPECT_FALSE(window.ReachedAt(124.5));
  EXPECT_TRUE(window.ReachedAt(125.0));
  EXPECT_FALSE(window.ExceededAt(125.0));
  EXPECT_TRUE(window.ExceededAt(125.25));
  EXPECT_DOUBLE_EQ(window.LeftAt(120.0), 5.0);
  EXPECT_DOUBLE_EQ(window.LeftAt(130.0), 0.0);
  EXPECT_TRUE(window.bounded());
}

TEST(Deadline, NeverIsNeverReached) {
  const Deadline never = Deadline::Never();
  EXPECT_FALSE(never.bounded());
  EXPECT_FALSE(never.ReachedAt(1e300));
  EXPECT_EQ(never.LeftAt(1e300), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace velmorat
