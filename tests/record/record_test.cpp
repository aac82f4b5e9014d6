// The record writer on its own, on both systems (the Windows build runs
// this under wine): the name ends up holding exactly the record, whatever
// it held; a directory of that name stays; nothing else is left behind;
// what killed runs left goes.
#include "record/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/process_id.h"

namespace velmorat {
namespace {

namespace fs = std::filesystem;

constexpr char kContent[] = " 20 \r\n";

std::optional<std::string> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Works in a fresh directory of its own, the record's current directory.
class FailureRecordWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    directory_ = fs::temp_directory_path() /
                 ("velmorat-record-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(directory_);
    fs::current_path(directory_);
    ASSERT_TRUE(ComposeRecordFile("KASA.ERR", kContent, record_));
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::permissions(directory_ / "KASA.ERR", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(directory_, ignored);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path previous_;
  fs::path directory_;
  RecordFile record_;
};

TEST_F(FailureRecordWriter, TheNameHoldsExactlyTheRecordWhateverItHeld) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}},
      {"a longer file", [] { Write("KASA.ERR", std::string(700, 'x')); }},
      {"a read-only file",
       [] {
         Write("KASA.ERR", "old");
         fs::permissions("KASA.ERR",
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       }},
      {"a second name of another file",
       [] {
         Write("other", "the other file's own");
         fs::create_hard_link("other", "KASA.ERR");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(directory_)) fs::remove(entry.path());
    c.make();
    const RecordOutcome outcome = WriteRecordFile(record_);
    EXPECT_EQ(outcome.way, RecordWay::kReplaced) << RecordLossText(outcome);
    EXPECT_EQ(Read("KASA.ERR"), kContent);
    if (fs::exists("other")) {
      EXPECT_EQ(Read("other"), "the other file's own");
      EXPECT_EQ(Names(), (std::vector<std::string>{"KASA.ERR", "other"}));
    } else {
      EXPECT_EQ(Names(), std::vector<std::string>{"KASA.ERR"});
    }
  }
}

TEST_F(FailureRecordWriter, ADirectoryOfThatNameStays) {
  fs::create_directory("KASA.ERR");
  Write("KASA.ERR/inside", "kept");
  const RecordOutcome outcome = WriteRecordFile(record_);
  EXPECT_EQ(outcome.way, RecordWay::kLost);
  EXPECT_EQ(outcome.loss, RecordLoss::kDirectoryOfThatName);
  EXPECT_EQ(RecordLossText(outcome).rfind("a directory of that name is never replaced: ", 0), 0u);
  EXPECT_EQ(Read("KASA.ERR/inside"), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"KASA.ERR"});
}

TEST_F(FailureRecordWriter, LeftoversOfGoneProcessesGoOthersStay) {
  const std::string own = UnfinishedRecordName("KASA.ERR", CurrentProcessId());
  // Larger than any process id either system hands out.
  const std::string gone = UnfinishedRecordName("KASA.ERR", 99'999'999);
  const std::string notALeftover = "velmorat-unfinished-KASA.ERR.x";
  Write(own, "own");
  Write(gone, "gone");
  Write(notALeftover, "kept");
  EXPECT_EQ(WriteRecordFile(record_).way, RecordWay::kReplaced);
  RemoveUnfinishedRecords("KASA.ERR");
  // The writer itself reuses the name of its own process.
  EXPECT_EQ(Names(), (std::vector<std::string>{"KASA.ERR", notALeftover}));
  EXPECT_EQ(std::string(record_.unfinishedName), own);
}

TEST(FailureRecordFile, NamesThatDoNotFitAreRefused) {
  RecordFile record;
  EXPECT_FALSE(ComposeRecordFile(std::string(kRecordNameRoom, 'n'), kContent, record));
  EXPECT_FALSE(ComposeRecordFile("KASA.ERR", std::string(kRecordContentRoom + 1, 'c'), record));
  EXPECT_TRUE(ComposeRecordFile("KASA.ERR", kContent, record));
  EXPECT_EQ(std::string(record.content, record.contentLength), kContent);
}

}  // namespace
}  // namespace velmorat
