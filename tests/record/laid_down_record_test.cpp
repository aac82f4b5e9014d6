// The record laid down ahead, on both systems (the Windows build runs this
// under wine): it takes only a free name, goes again only while the name
// holds it as it was laid down, and is kept as it is when the run fails.
#include "record/laid_down_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "record/failure_record.h"
#include "tests/record/fresh_directory.h"

namespace velmorat {
namespace {

namespace fs = std::filesystem;

// Each test starts in an empty directory with record_ already prepared, so the cases differ only
// in what happens to KASA.ERR between laying the record down and taking it back or keeping it.
// LaidDown() is the way in for the tests that need a record of their own at the name.
class LaidDownRecordTest : public InFreshDirectory {
 protected:
  // The base goes first because it makes the fresh directory current, and the tests use relative
  // names. If the assertion fails, it returns before the empty result is read, and GoogleTest then
  // skips the test body.
  void SetUp() override {
    InFreshDirectory::SetUp();
    Result<RecordFile> prepared = PrepareFailureRecord();
    ASSERT_TRUE(prepared);
    record_ = *prepared;
  }

  // The record laid down at a free name; none, with the test failed,
  // otherwise.
  std::optional<LaidDownRecord> LaidDown() {
    // Two outcomes give no record here: a failed result, and a successful one whose variant says
    // the name was taken. Both use ADD_FAILURE, since the ASSERT macros need a function that
    // returns void; callers therefore assert on the optional before they use it.
    Result<LayDown> laid = LayDownRecord(record_);
    if (!laid) {
      ADD_FAILURE() << "not laid down: " << laid.problem().detail;
      return std::nullopt;
    }
    if (!std::holds_alternative<LaidDownRecord>(*laid)) {
      ADD_FAILURE() << "the name was taken";
      return std::nullopt;
    }
    return std::move(std::get<LaidDownRecord>(*laid));
  }

  RecordFile record_;
};

TEST_F(LaidDownRecordTest, AFreeNameTakesTheSixBytesAndNothingElseIsLeft) {
  const std::optional<LaidDownRecord> laid = LaidDown();
  ASSERT_TRUE(laid);
  EXPECT_EQ(ReadWhole("KASA.ERR"), std::string(kFailureRecordContent));
  // The count takes in names of every kind, so a working file left beside the record would make it
  // 2.
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_NE(laid->identity().file, 0u);
}

TEST_F(LaidDownRecordTest, ANameAlreadyTakenIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::function<void()> make;
    // For the directory case this is a file within it, as a directory has no bytes of its own to
    // compare.
    const char* inside;  // the file whose content must stay
  };
  // The first case holds exactly the six bytes of the record itself: equal content does not make a
  // file ours.
  const std::vector<Case> cases = {
      {"an earlier record", [] { WriteWhole("KASA.ERR", " 20 \r\n"); }, "KASA.ERR"},
      {"another file", [] { WriteWhole("KASA.ERR", "someone else's"); }, "KASA.ERR"},
      {"a directory",
       [] {
         fs::create_directory("KASA.ERR");
         WriteWhole("KASA.ERR/inside", "someone else's");
       },
       "KASA.ERR/inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory, so whatever the last one made has to go before the next.
    for (const auto& entry : fs::directory_iterator(directory_)) fs::remove_all(entry.path());
    c.make();
    const std::optional<std::string> before = ReadWhole(c.inside);
    const Result<LayDown> laid = LayDownRecord(record_);
    // A taken name is an answer and not a problem: the result succeeds and holds
    // RecordAlreadyThere.
    ASSERT_TRUE(laid) << laid.problem().detail;
    EXPECT_TRUE(std::holds_alternative<RecordAlreadyThere>(*laid));
    EXPECT_EQ(ReadWhole(c.inside), before);
    EXPECT_EQ(EntryCount(), 1u);
  }
}

TEST_F(LaidDownRecordTest, TakenBackWhileTheNameHoldsItAsLaidDown) {
  const std::optional<LaidDownRecord> laid = LaidDown();
  ASSERT_TRUE(laid);
  const Result<TakeBack> taken = TakeBackRecord(record_, *laid);
  ASSERT_TRUE(taken) << taken.problem().detail;
  EXPECT_EQ(*taken, TakeBack::kRemoved);
  // symlink_status does not follow links, so even a dangling link at the name would count as
  // something left there.
  EXPECT_FALSE(fs::exists(fs::symlink_status("KASA.ERR")));
  EXPECT_EQ(EntryCount(), 0u);
  // Once more: nothing is there to take.
  const Result<TakeBack> again = TakeBackRecord(record_, *laid);
  // The same laid-down value serves a second time; a missing file is reported as a success of its
  // own kind.
  ASSERT_TRUE(again) << again.problem().detail;
  EXPECT_EQ(*again, TakeBack::kGoneAlready);
}

// Rewrites the name in place with the very same bytes, until the system's
// clock shows it in the file's times (they may move in coarse steps).
void RewriteInPlace() {
  const fs::file_time_type before = fs::last_write_time("KASA.ERR");
  // WriteWhole truncates the existing file, so name, file and bytes stay the same and the times
  // alone give the rewrite away. The sleep before each of at most 2000 writes gives the clock at
  // least two seconds to move.
  for (int tries = 0; tries < 2000 && fs::last_write_time("KASA.ERR") == before; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    WriteWhole("KASA.ERR", std::string(kFailureRecordContent));
  }
  // A fatal assertion leaves only this function; the calling test goes on, already marked as
  // failed.
  ASSERT_NE(fs::last_write_time("KASA.ERR"), before);
}

TEST_F(LaidDownRecordTest, ARecordThatIsNoLongerTheOneLaidDownStays) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string left;
  };
  const std::vector<Case> cases = {
      {"another run's record took the name",
       [] {
         // Written under another name and renamed over the record, so that the name leads to a
         // different file. Writing to KASA.ERR directly would be the rewrite in place of the next
         // case.
         WriteWhole("other", "another run's\r\n");
         fs::rename("other", "KASA.ERR");
       },
       "another run's\r\n"},
      {"rewritten in place", RewriteInPlace, std::string(kFailureRecordContent)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(directory_)) fs::remove_all(entry.path());
    const std::optional<LaidDownRecord> laid = LaidDown();
    ASSERT_TRUE(laid);
    c.change();
    const Result<TakeBack> taken = TakeBackRecord(record_, *laid);
    ASSERT_TRUE(taken) << taken.problem().detail;
    EXPECT_EQ(*taken, TakeBack::kNotOursAnyMore);
    EXPECT_EQ(ReadWhole("KASA.ERR"), c.left);
  }
}

TEST_F(LaidDownRecordTest, AFailedRunKeepsTheRecordLaidDownOrWritesItAnew) {
  struct Case {
    const char* what;
    std::function<void()> change;
    // kReplaced also stands for the case where the name was free again and there was nothing to
    // replace.
    RecordWay way;
  };
  const std::vector<Case> cases = {
      {"still the one laid down", [] {}, RecordWay::kKeptLaidDown},
      {"removed", [] { fs::remove("KASA.ERR"); }, RecordWay::kReplaced},
      {"another file took the name",
       [] {
         WriteWhole("other", "half");
         fs::rename("other", "KASA.ERR");
       },
       RecordWay::kReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(directory_)) fs::remove_all(entry.path());
    const std::optional<LaidDownRecord> laid = LaidDown();
    ASSERT_TRUE(laid);
    c.change();
    const RecordWriteResult kept = KeepLaidDownRecord(record_, *laid);
    ASSERT_TRUE(kept) << RecordLossText(kept.loss());
    EXPECT_EQ(*kept, c.way);
    EXPECT_EQ(ReadWhole("KASA.ERR"), std::string(kFailureRecordContent));
    // Still one name: writing the record anew must leave no second file behind.
    EXPECT_EQ(EntryCount(), 1u);
  }
}

TEST_F(LaidDownRecordTest, TheFailureRecordKeptAsLeftWithTheLeftoversGone) {
  constexpr char kGoneLeftover[] = "velmorat-unfinished-KASA.ERR.99999999.0123456789abcdef";
  const std::optional<LaidDownRecord> laid = LaidDown();
  ASSERT_TRUE(laid);
  // Written after the record is laid down, so its removal can only be the work of
  // KeepFailureRecord.
  WriteWhole(kGoneLeftover, "left");
  const Result<RecordWay> kept = KeepFailureRecord(PrepareFailureRecord(), *laid);
  ASSERT_TRUE(kept) << kept.problem().detail;
  EXPECT_EQ(*kept, RecordWay::kKeptLaidDown);
  EXPECT_FALSE(fs::exists(kGoneLeftover));
  EXPECT_EQ(ReadWhole("KASA.ERR"), std::string(kFailureRecordContent));

  const Problem unprepared{failures::kBadFileNameOrNumber, "the name does not fit"};
  // A problem in place of the prepared copy comes back with its reason unchanged, even though a
  // record is laid down.
  const Result<RecordWay> refused = KeepFailureRecord(unprepared, *laid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.problem().detail, "the name does not fit");
  EXPECT_EQ(FailureRecordRemovalLine(Problem{failures::kDeviceIoError, "Access is denied."}),
            "KASA.ERR could not be removed: Access is denied.");
}

}  // namespace
}  // namespace velmorat
