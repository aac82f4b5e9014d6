// What only Windows shows of the record laid down: another program's
// handle holds the removal up, and the take-back tries again for half a
// second before it gives up with the system's reason.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "base/handle_win32.h"
#include "record/failure_record.h"
#include "record/laid_down_record.h"
#include "tests/record/fresh_directory.h"

namespace velmorat {
namespace {

// The tests pair a laid-down record with a second handle on the same file, and vary how that
// handle shares the file and how long it stays open.
class LaidDownRecordWin32 : public InFreshDirectory {
 protected:
  void SetUp() override {
    InFreshDirectory::SetUp();
    Result<RecordFile> prepared = PrepareFailureRecord();
    ASSERT_TRUE(prepared);
    record_ = *prepared;
  }
  RecordFile record_;
};

// Another program's handle of the record, sharing what `share` lets the
// others do.
UniqueHandle OpenedByAnother(DWORD share) {
  // Windows checks sharing for each handle and not for each process, so a second open from the
  // test itself acts like another program's.
  return UniqueHandle(::CreateFileA("KASA.ERR", GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST_F(LaidDownRecordWin32, AHandleThatLetsGoInTimeLetsTheRecordGo) {
  // Without FILE_SHARE_DELETE the open handle refuses a deletion outright; with it the deletion is
  // accepted, but can stay pending until the handle closes.
  for (const DWORD share :
       {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    SCOPED_TRACE("shared " + std::to_string(share));
    Result<LayDown> laid = LayDownRecord(record_);
    ASSERT_TRUE(laid && std::holds_alternative<LaidDownRecord>(*laid));
    UniqueHandle other = OpenedByAnother(share);
    ASSERT_TRUE(other.valid());
    std::thread lettingGo([&other] {
      // 50 ms is well within the half second of retries, yet long enough for the take-back to meet
      // the open handle first.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      other.Reset();
    });
    const Result<TakeBack> taken = TakeBackRecord(record_, std::get<LaidDownRecord>(*laid));
    // Joined before any assertion can return, as destroying a joinable std::thread ends the
    // program.
    lettingGo.join();
    ASSERT_TRUE(taken) << taken.problem().detail;
    EXPECT_EQ(*taken, TakeBack::kRemoved);
    EXPECT_EQ(::GetFileAttributesA("KASA.ERR"), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(LaidDownRecordWin32, AHandleThatHoldsOnKeepsTheRecordWithTheReason) {
  struct Case {
    DWORD share;
    bool goesWithTheHandle;  // the removal is left pending
  };
  for (const Case c : {Case{FILE_SHARE_READ, false},
                       Case{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true}}) {
    SCOPED_TRACE("shared " + std::to_string(c.share));
    Result<LayDown> laid = LayDownRecord(record_);
    ASSERT_TRUE(laid && std::holds_alternative<LaidDownRecord>(*laid));
    {
      // The inner block closes this handle before the name is looked at below, which lets a
      // pending removal finish.
      const UniqueHandle other = OpenedByAnother(c.share);
      ASSERT_TRUE(other.valid());
      const Result<TakeBack> taken = TakeBackRecord(record_, std::get<LaidDownRecord>(*laid));
      ASSERT_FALSE(taken);
      // Compares two truths, so the case that shares only reading must also not begin with these
      // words.
      EXPECT_EQ(taken.problem().detail.find("another program holds it open") == 0,
                c.goesWithTheHandle)
          << taken.problem().detail;
      EXPECT_FALSE(taken.problem().detail.empty());
    }
    if (c.goesWithTheHandle) {
      EXPECT_EQ(::GetFileAttributesA("KASA.ERR"), INVALID_FILE_ATTRIBUTES);
    } else {
      EXPECT_EQ(ReadWhole("KASA.ERR"), std::string(kFailureRecordContent));
      // Frees the name for the next case, whose LayDownRecord would otherwise find it taken.
      ASSERT_TRUE(::DeleteFileA("KASA.ERR"));
    }
  }
}

}  // namespace
}  // namespace velmorat
