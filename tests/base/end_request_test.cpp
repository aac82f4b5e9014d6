// The wait that a request to end the run cuts short, on both systems (the
// Windows build runs this under wine): a request already made ends it at
// once; a default-made one, which no handler ever notes, never ends it
// before its bound.
#include "base/end_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "base/clock.h"

namespace velmorat {
namespace {

constexpr int kNotedSignal = 15;

TEST(EndRequest, ADefaultMadeRequestNeverEndsAWaitEarly) {
  const EndRequest none;
  EXPECT_FALSE(none.Requested());
  EXPECT_EQ(none.Signal(), std::nullopt);
  for (const double seconds : {0.0, 0.0004, 0.02}) {
    const double start = MonotonicSeconds();
    EXPECT_FALSE(WaitUnlessEndRequested(none, seconds)) << seconds;
    EXPECT_GE(MonotonicSeconds() - start, seconds) << seconds;
  }
}

// Nothing noted yet (0) is no request, whatever watches it.
TEST(EndRequest, ANoteOfNoSignalIsNoRequest) {
  const std::atomic<int> noted{0};
  const EndRequest end{std::nullopt, &noted};
  EXPECT_FALSE(end.Requested());
  EXPECT_EQ(end.Signal(), std::nullopt);
  const double start = MonotonicSeconds();
  EXPECT_FALSE(WaitUnlessEndRequested(end, 0.01));
  EXPECT_GE(MonotonicSeconds() - start, 0.01);
}

// A bound of an hour that is not waited out: the test would time out.
TEST(EndRequest, ARequestAlreadyMadeEndsTheWaitAtOnce) {
  const std::atomic<int> noted{kNotedSignal};
  const EndRequest end{std::nullopt, &noted};
  EXPECT_TRUE(end.Requested());
  EXPECT_EQ(end.Signal(), kNotedSignal);
  EXPECT_TRUE(WaitUnlessEndRequested(end, 3600.0));
  EXPECT_TRUE(WaitUnlessEndRequested(end, 0.0));
}

}  // namespace
}  // namespace velmorat
