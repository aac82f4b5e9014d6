// The directory's lock that runs take turns by, on both systems (the
// Windows build runs this under wine): one holder at a time, released when
// it goes, and one lock for each directory.
#include "record/record_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "tests/record/fresh_directory.h"

namespace velmorat {
namespace {

namespace fs = std::filesystem;

using RecordLockTest = InFreshDirectory;

// A second holder tries from a thread of its own: a Windows mutex may be
// taken again by the thread that holds it.
template <typename Try>
auto FromAnotherThread(Try attempt) {
  std::optional<decltype(attempt())> outcome;
  std::thread([&] { outcome.emplace(attempt()); }).join();
  return std::move(*outcome);
}

TEST_F(RecordLockTest, ASecondHolderOfTheDirectoryLockFindsItBusy) {
  Result<RecordDirectoryLock> first = LockRecordDirectory();
  ASSERT_TRUE(first) << first.problem().detail;
  ASSERT_TRUE(first->held());

  const Result<RecordDirectoryLock> second =
      FromAnotherThread([] { return LockRecordDirectory(); });
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.problem().transient);
  EXPECT_EQ(second.problem().detail, "another run holds the record's lock");
  EXPECT_FALSE(FromAnotherThread([] { return TryRecordDirectoryLockOnce().held(); }));

  // Released when it goes.
  first = Problem{failures::kDeviceIoError, "let go"};
  EXPECT_TRUE(FromAnotherThread([] { return TryRecordDirectoryLockOnce().held(); }));
  const Result<RecordDirectoryLock> third = FromAnotherThread([] { return LockRecordDirectory(); });
  EXPECT_TRUE(third && third->held());
}

TEST_F(RecordLockTest, TheLockIsTakenAsSoonAsItsHolderLetsGo) {
  // The holder takes and lets go on a thread of its own, as a Windows mutex
  // is released only by the thread that holds it.
  std::promise<bool> taken;
  std::thread holder([&taken] {
    const Result<RecordDirectoryLock> held = LockRecordDirectory();
    taken.set_value(held.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  ASSERT_TRUE(taken.get_future().get());
  // Far more patience than the holder needs: it is the release that ends the wait.
  const Result<RecordDirectoryLock> second = LockRecordDirectory(60.0);
  holder.join();
  ASSERT_TRUE(second) << second.problem().detail;
  EXPECT_TRUE(second->held());
}

TEST_F(RecordLockTest, LocksOfOtherDirectoriesAreApart) {
  const Result<RecordDirectoryLock> here = LockRecordDirectory();
  ASSERT_TRUE(here);
  fs::create_directory("elsewhere");
  fs::current_path("elsewhere");
  const Result<RecordDirectoryLock> there = FromAnotherThread([] { return LockRecordDirectory(); });
  EXPECT_TRUE(there && there->held());
  fs::current_path(directory_);
}

}  // namespace
}  // namespace velmorat
