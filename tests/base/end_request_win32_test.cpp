// The end request's event on Windows (the build runs this under wine): a
// wait ends as soon as the handler has noted the reason and set the event.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "base/end_request.h"
#include "base/handle_win32.h"

namespace velmorat {
namespace {

constexpr int kNotedSignal = 2;

// A bound of an hour that is not waited out: the test would time out.
TEST(EndRequestWin32, TheWaitEndsAsSoonAsTheEndIsRequested) {
  const UniqueHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event.valid());
  std::atomic<int> noted{0};
  const EndRequest end{reinterpret_cast<std::intptr_t>(event.get()), &noted};
  std::thread handler([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    noted.store(kNotedSignal);
    ::SetEvent(event.get());
  });
  EXPECT_TRUE(WaitUnlessEndRequested(end, 3600.0));
  handler.join();
  EXPECT_EQ(end.Signal(), kNotedSignal);
  WaitForWaitableAtMost(reinterpret_cast<std::intptr_t>(event.get()), 3600.0);
}

}  // namespace
}  // namespace velmorat
