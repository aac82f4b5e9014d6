// What only a POSIX system shows of the record laid down: the inode kept,
// and a directory that takes no new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "record/failure_record.h"
#include "record/laid_down_record.h"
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

}  // namespace
}  // namespace velmorat
