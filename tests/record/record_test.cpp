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

// The way the record took its name, none when it was lost.
std::optional<RecordWay> WayOf(const RecordWriteResult& written) {
  // Without this check a lost record would be dereferenced; as nullopt it compares unequal to
  // every RecordWay, so one EXPECT_EQ covers both a loss and the wrong way.
  if (!written) return std::nullopt;
  return *written;
}

// Why it was lost, for a failing assertion's message.
std::string WhyLost(const RecordWriteResult& written) {
  return written ? std::string() : RecordLossText(written.loss());
}

// A file that cannot be opened gives nullopt, while an empty one gives an empty string, so a
// missing record is never mistaken for an empty one. Binary mode keeps the "\r\n" of kContent as
// it is on Windows.
std::optional<std::string> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the caller's next step.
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
    // Composed once for each test, so that the names Choice(record_, n) gives are the very ones
    // WriteRecordFile(record_) tries.
    Result<RecordFile> composed = ComposeRecordFile("KASA.ERR", kContent);
    ASSERT_TRUE(composed);
    record_ = *composed;
  }
  void TearDown() override {
    // The directory has to be left first: Windows does not remove a directory that is some
    // process's current one.
    fs::current_path(previous_);
    std::error_code ignored;
    // A test that stops early may leave KASA.ERR read-only, which Windows refuses to delete. The
    // name may also be absent, so the error is dropped.
    fs::permissions(directory_ / "KASA.ERR", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(directory_, ignored);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order; sorting lets tests compare against a fixed
    // list.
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
  // Each step sets up what the name holds before the write. The hard link tells replacing from
  // writing in place: bytes written through KASA.ERR would also show up in "other", which shares
  // its content.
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
    // Cases share one directory, so each starts by emptying it. Plain remove is enough, as these
    // cases create only files.
    for (const auto& entry : fs::directory_iterator(directory_)) fs::remove(entry.path());
    c.make();
    const RecordWriteResult outcome = WriteRecordFile(record_);
    EXPECT_EQ(WayOf(outcome), RecordWay::kReplaced) << WhyLost(outcome);
    EXPECT_EQ(Read("KASA.ERR"), kContent);
    // Only the hard link case makes this file. In both branches the exact list of names also
    // proves that no unfinished file was left behind.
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
  const RecordWriteResult outcome = WriteRecordFile(record_);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.loss().kind, RecordLoss::kDirectoryOfThatName);
  // rfind with position 0 can match only at the very start, so this is a test for the prefix; what
  // follows it in the text is left open.
  EXPECT_EQ(RecordLossText(outcome.loss()).rfind("a directory of that name is never replaced: ", 0),
            0u);
  EXPECT_EQ(Read("KASA.ERR/inside"), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"KASA.ERR"});
}

// The buffer has kRecordNameRoom characters, the room UnfinishedNameOf is given throughout these
// tests. The name must end in a zero, as it is returned through the string's constructor from a C
// string.
std::string Choice(const RecordFile& record, int choice) {
  char name[kRecordNameRoom];
  UnfinishedNameOf(record, choice, name);
  return name;
}

// Larger than any process id either system hands out.
constexpr long kGonePid = 99'999'999;
// Sixteen lower-case hex digits, the full length of a random part; the table below also tries 15
// and 17 digits, which must not match.
constexpr char kRandom[] = "0123456789abcdef";

TEST_F(FailureRecordWriter, LeftoversGoOnlyInTheWritersExactFormOfGoneProcesses) {
  const std::string prefix = UnfinishedRecordPrefix("KASA.ERR");
  const std::string gone = std::to_string(kGonePid);
  // This process is certainly running, so a leftover carrying its id must survive the scan even
  // though its form is exact.
  const std::string own = std::to_string(CurrentProcessId());
  struct Case {
    std::string name;
    bool removed;
  };
  // Only the first entry is both in the exact form and of a gone process. The others each break
  // one condition: a running process, a zero or sign before the id, an id of 0 or none, a missing
  // or misshapen random part, or another record's name.
  const std::vector<Case> cases = {
      {prefix + gone + "." + kRandom, true},
      {prefix + own + "." + kRandom, false},  // a run still writing
      {prefix + "0" + gone + "." + kRandom, false},
      {prefix + "000" + gone + "." + kRandom, false},
      {prefix + gone, false},  // the form of an earlier version
      {prefix + "0" + gone, false},
      // Upper case: on a file system that ignores case, no other name of the table.
      {prefix + gone + "." + "ABCDEF0123456789", false},
      {prefix + gone + "." + "0123456789abcde", false},
      {prefix + gone + "." + "0123456789abcdef0", false},
      {prefix + gone + "." + kRandom + ".tmp", false},
      {prefix + "+" + gone + "." + kRandom, false},
      {prefix + "0." + kRandom, false},
      {prefix + "." + kRandom, false},
      {prefix + "x", false},
      {"velmorat-unfinished-OTHER." + gone + "." + kRandom, false},
  };
  for (const Case& c : cases) Write(c.name, "left");
  // The exact form of a gone process, but a directory: it stays.
  const std::string directory = prefix + gone + ".fedcba9876543210";
  fs::create_directory(directory);
  EXPECT_EQ(WayOf(WriteRecordFile(record_)), RecordWay::kReplaced);
  // The checks below see the directory after both the write and this call, so they do not tell
  // which of the two removed the leftover.
  RemoveUnfinishedRecords("KASA.ERR");
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(c.name), !c.removed) << c.name;
    // The parser is checked apart from the removal. The entry with this process's own id is well
    // formed too, but its id differs from kGonePid, so it counts as false here.
    EXPECT_EQ(LeftoverProcessId(c.name, prefix) == kGonePid, c.removed) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_EQ(Read("KASA.ERR"), kContent);
  // Of the 15 planted files one is removed, then the record and the planted directory are added:
  // 15 - 1 + 2 = 16.
  EXPECT_EQ(Names().size(), cases.size() - 1 + 2);
}

TEST_F(FailureRecordWriter, ANameAlreadyHeldStaysAndAnotherRandomPartIsTried) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
  };
  const std::vector<Case> cases = {
      {"a file", [](const std::string& name) { Write(name, "planted"); }},
      {"a directory",
       [](const std::string& name) {
         fs::create_directory(name);
         Write(name + "/inside", "planted");
       }},
  };
  for (const Case& c : cases) {
    // The largest number taken leaves just the last choice free, so the writer must get through
    // all its names before it succeeds.
    for (const int taken : {1, kUnfinishedNameChoices - 1}) {
      SCOPED_TRACE(std::string(c.what) + ", names taken: " + std::to_string(taken));
      // The directories planted by the second case hold a file, and plain remove refuses a
      // directory that is not empty.
      for (const auto& entry : fs::directory_iterator(directory_)) fs::remove_all(entry.path());
      std::vector<std::string> planted;
      for (int choice = 0; choice < taken; ++choice) {
        planted.push_back(Choice(record_, choice));
        c.plant(planted.back());
      }
      const RecordWriteResult outcome = WriteRecordFile(record_);
      EXPECT_EQ(WayOf(outcome), RecordWay::kReplaced) << WhyLost(outcome);
      EXPECT_EQ(Read("KASA.ERR"), kContent);
      for (const std::string& name : planted) {
        EXPECT_EQ(Read(fs::is_directory(name) ? name + "/inside" : name), "planted") << name;
      }
      // The planted names and KASA.ERR, nothing more: the unfinished file that the writer used
      // must have gone.
      EXPECT_EQ(Names().size(), planted.size() + 1);
    }
  }
}

TEST(FailureRecordFile, EveryRecordHasRandomPartsOfItsOwn) {
  const Result<RecordFile> firstComposed = ComposeRecordFile("KASA.ERR", kContent);
  const Result<RecordFile> secondComposed = ComposeRecordFile("KASA.ERR", kContent);
  ASSERT_TRUE(firstComposed);
  ASSERT_TRUE(secondComposed);
  const RecordFile& first = *firstComposed;
  const RecordFile& second = *secondComposed;
  const std::string prefix = UnfinishedRecordPrefix("KASA.ERR");
  std::vector<std::string> names;
  // Both records add a name for each choice, so the check for duplicates covers repeats within one
  // record as well as between the two.
  for (int choice = 0; choice < kUnfinishedNameChoices; ++choice) {
    for (const RecordFile* record : {&first, &second}) {
      names.push_back(Choice(*record, choice));
      // Exactly the form that the scan for leftovers takes as the writer's.
      EXPECT_EQ(LeftoverProcessId(names.back(), prefix), CurrentProcessId()) << names.back();
    }
  }
  std::sort(names.begin(), names.end());
  // Sorting puts equal names side by side, so adjacent_find reaches the end only if no name occurs
  // twice.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(FailureRecordFile, NamesThatDoNotFitAreRefused) {
  // A name of exactly kRecordNameRoom characters is already too long, whereas content is refused
  // from one byte beyond kRecordContentRoom.
  EXPECT_FALSE(ComposeRecordFile(std::string(kRecordNameRoom, 'n'), kContent));
  EXPECT_FALSE(ComposeRecordFile("KASA.ERR", std::string(kRecordContentRoom + 1, 'c')));
  const Result<RecordFile> record = ComposeRecordFile("KASA.ERR", kContent);
  ASSERT_TRUE(record);
  // The string is built from the stored length, so the check does not depend on a zero after the
  // content.
  EXPECT_EQ(std::string(record->content, record->contentLength), kContent);
}

}  // namespace
}  // namespace velmorat
