// poll(2) bounded to the nanosecond: a readable descriptor answers at once
// on either path, and an idle one holds the poll to its whole bound, the
// part below a millisecond included, never ending it early.
#include "base/poll_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/descriptor_posix.h"

namespace velmorat {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe MakePipe() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe(ends), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

TEST(PollAtMost, AnIdleDescriptorTimesOutNoSoonerThanItsBound) {
  struct Case {
    std::string name;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"whole milliseconds", 0.02},
      {"whole milliseconds and a remainder", 0.0125},
      {"only a remainder below a millisecond", 0.0004},
      {"nothing", 0.0},
      {"a bound below 0 counts as 0", -1.0},
  };
  const Pipe pipe = MakePipe();
  for (const Case& c : cases) {
    pollfd watched{pipe.read.get(), POLLIN, 0};
    const double start = MonotonicSeconds();
    EXPECT_EQ(PollAtMost(&watched, 1, c.seconds), 0) << c.name;
    EXPECT_GE(MonotonicSeconds() - start, std::max(c.seconds, 0.0)) << c.name;
    EXPECT_EQ(watched.revents, 0) << c.name;
  }
}

// Bounds of an hour that are not waited out: the test would time out.
TEST(PollAtMost, AReadableDescriptorIsReadableAtOnce) {
  const Pipe pipe = MakePipe();
  ASSERT_EQ(::write(pipe.write.get(), "x", 1), 1);
  for (const double seconds : {3600.0, 0.0004, 0.0}) {
    pollfd watched{pipe.read.get(), POLLIN, 0};
    EXPECT_EQ(PollAtMost(&watched, 1, seconds), 1) << seconds;
    EXPECT_NE(watched.revents & POLLIN, 0) << seconds;
  }
}

TEST(PollAtMost, ADescriptorBelowZeroIsPassedOver) {
  const Pipe pipe = MakePipe();
  pollfd none[] = {{-1, POLLIN, 0}};
  EXPECT_EQ(PollAtMost(none, 1, 0.0015), 0);
  ASSERT_EQ(::write(pipe.write.get(), "x", 1), 1);
  pollfd watched[] = {{-1, POLLIN, 0}, {pipe.read.get(), POLLIN, 0}};
  EXPECT_EQ(PollAtMost(watched, 2, 3600.0), 1);
  EXPECT_EQ(watched[0].revents, 0);
  EXPECT_NE(watched[1].revents & POLLIN, 0);
}

}  // namespace
}  // namespace velmorat
