// What only a POSIX system shows of the record laid down: the inode kept,
// a directory that takes no new file, and the lock against another
// process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "record/failure_record.h"
#include "record/laid_down_record.h"
#include "record/record_lock.h"
#include "tests/record/fresh_directory.h"

namespace velmorat {
namespace {

namespace fs = std::filesystem;

ino_t InodeOf(const char* name) {
  struct stat status {};
  return ::lstat(name, &status) == 0 ? status.st_ino : 0;
}

class LaidDownRecordPosix : public InFreshDirectory {
 protected:
  void SetUp() override {
    InFreshDirectory::SetUp();
    Result<RecordFile> prepared = PrepareFailureRecord();
    ASSERT_TRUE(prepared);
    record_ = *prepared;
  }
  RecordFile record_;
};

TEST_F(LaidDownRecordPosix, KeptOnFailureTheSameFileStaysAtTheName) {
  Result<LayDown> laid = LayDownRecord(record_);
  ASSERT_TRUE(laid) << laid.problem().detail;
  const auto* ours = std::get_if<LaidDownRecord>(&*laid);
  ASSERT_NE(ours, nullptr);
  const ino_t laidDown = InodeOf("KASA.ERR");
  EXPECT_EQ(static_cast<std::uint64_t>(laidDown), ours->identity().file);

  const RecordWriteResult kept = KeepLaidDownRecord(record_, *ours);
  ASSERT_TRUE(kept) << RecordLossText(kept.loss());
  EXPECT_EQ(*kept, RecordWay::kKeptLaidDown);
  EXPECT_EQ(InodeOf("KASA.ERR"), laidDown);
  EXPECT_EQ(ReadWhole("KASA.ERR"), std::string(kFailureRecordContent));
}

// The record's descriptor is open as long as the record laid down is
// kept, and goes with it.
TEST_F(LaidDownRecordPosix, TheFileStaysOpenWhileTheRecordIsHeld) {
  const auto openDescriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  const std::size_t before = openDescriptors();
  {
    Result<LayDown> laid = LayDownRecord(record_);
    ASSERT_TRUE(laid && std::holds_alternative<LaidDownRecord>(*laid));
    EXPECT_EQ(openDescriptors(), before + 1);
    LaidDownRecord moved = std::move(std::get<LaidDownRecord>(*laid));
    EXPECT_EQ(openDescriptors(), before + 1);
  }
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(ReadWhole("KASA.ERR"), std::string(kFailureRecordContent));
}

// A directory that takes no new file: one removed while it is the current
// directory refuses it even to root, who passes by every permission.
TEST_F(LaidDownRecordPosix, ADirectoryThatTakesNoNewFileIsAProblem) {
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(directory_ / "gone");
  const Result<LayDown> laid = LayDownRecord(record_);
  ASSERT_FALSE(laid);
  EXPECT_EQ(laid.problem().failure, failures::kDeviceIoError);
  EXPECT_EQ(laid.problem().detail.rfind("no new file: ", 0), 0u) << laid.problem().detail;
}

TEST_F(LaidDownRecordPosix, AReadOnlyDirectoryIsAProblem) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory all the same";
  fs::permissions(directory_,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const Result<LayDown> laid = LayDownRecord(record_);
  ASSERT_FALSE(laid);
  EXPECT_EQ(laid.problem().detail.rfind("no new file: ", 0), 0u) << laid.problem().detail;
  EXPECT_EQ(EntryCount(), 0u);
}

// flock(2) locks belong to the open directory, so another process and a
// second open in this one exclude each other alike.
TEST_F(LaidDownRecordPosix, AnotherProcessHoldingTheLockKeepsItBusy) {
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Result<RecordDirectoryLock> held = LockRecordDirectory();
    const char taken = held ? 'y' : 'n';
    static_cast<void>(::write(ready[1], &taken, 1));
    char ignored = 0;
    static_cast<void>(::read(done[0], &ignored, 1));
    ::_exit(0);
  }
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  const Result<RecordDirectoryLock> here = LockRecordDirectory();
  EXPECT_FALSE(here);
  EXPECT_FALSE(TryRecordDirectoryLockOnce().held());
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Gone with the process that held it.
  EXPECT_TRUE(TryRecordDirectoryLockOnce().held());
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace velmorat
