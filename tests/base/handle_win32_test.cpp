// The owner of a Windows handle closes it exactly once, whoever holds it
// last, and takes neither of the system's two "no handle" values for one.
#include "base/handle_win32.h"

#include <gtest/gtest.h>

#include <utility>

namespace velmorat {
namespace {

bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != 0;
}

TEST(UniqueHandle, ClosesOnceWhenItsLastOwnerGoes) {
  const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    UniqueHandle first(event);
    UniqueHandle second = std::move(first);
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), event);
    UniqueHandle third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(event));
  }
  EXPECT_FALSE(IsOpen(event));
}

TEST(UniqueHandle, ResetClosesWhatItHeld) {
  const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  UniqueHandle owner(event);
  owner.Reset();
  EXPECT_FALSE(IsOpen(event));
  EXPECT_FALSE(owner.valid());
}

TEST(UniqueHandle, TakesNeitherNoHandleValueForAHandle) {
  EXPECT_FALSE(UniqueHandle().valid());
  EXPECT_FALSE(UniqueHandle(nullptr).valid());
  EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE).valid());
}

}  // namespace
}  // namespace velmorat
