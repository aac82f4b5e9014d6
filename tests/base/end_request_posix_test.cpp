// The end request's descriptor on a POSIX system: a wait ends as soon as
// the handler has noted the signal and made the descriptor readable, and
// an idle descriptor holds the wait to its bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/descriptor_posix.h"
#include "base/end_request.h"

namespace velmorat {
namespace {

constexpr int kNotedSignal = 15;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe MakePipe() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe(ends), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// As the run-end handler does it: the signal noted first, then the
// descriptor made readable. A bound of an hour that is not waited out: the
// test would time out.
TEST(EndRequestPosix, TheWaitEndsAsSoonAsTheEndIsRequested) {
  const Pipe pipe = MakePipe();
  std::atomic<int> noted{0};
  const EndRequest end{static_cast<std::intptr_t>(pipe.read.get()), &noted};
  std::thread handler([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    noted.store(kNotedSignal);
    ASSERT_EQ(::write(pipe.write.get(), "x", 1), 1);
  });
  EXPECT_TRUE(WaitUnlessEndRequested(end, 3600.0));
  handler.join();
  EXPECT_EQ(end.Signal(), kNotedSignal);
}

TEST(EndRequestPosix, TheSystemsWaitEndsOnAReadableDescriptorOrAtItsBound) {
  const Pipe pipe = MakePipe();
  const std::optional<std::intptr_t> waitable = pipe.read.get();
  for (const std::optional<std::intptr_t> idle : {waitable, std::optional<std::intptr_t>()}) {
    const double start = MonotonicSeconds();
    WaitForWaitableAtMost(idle, 0.02);
    EXPECT_GE(MonotonicSeconds() - start, 0.02) << (idle ? "idle descriptor" : "no descriptor");
  }
  ASSERT_EQ(::write(pipe.write.get(), "x", 1), 1);
  WaitForWaitableAtMost(waitable, 3600.0);
}

}  // namespace
}  // namespace velmorat
