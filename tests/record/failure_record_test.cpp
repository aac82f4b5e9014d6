// The failure record whole, on both systems (the Windows build runs this
// under wine): its name and its six bytes, and the one order in which it
// is left: written first, the leftovers of killed runs removed after, and
// both done before the run hears back, whatever the system.
#include "record/failure_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velmorat {
namespace {

namespace fs = std::filesystem;

TEST(FailureRecordBytes, TheNameAndTheSixBytesTheCallersRead) {
  EXPECT_EQ(kFailureRecordName, "KASA.ERR");
  const std::vector<unsigned char> bytes(kFailureRecordContent.begin(),
                                         kFailureRecordContent.end());
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x20, 0x32, 0x30, 0x20, 0x0D, 0x0A}));
}

TEST(FailureRecordBytes, ThePreparedCopyHoldsThemForThisName) {
  const Result<RecordFile> prepared = PrepareFailureRecord();
  ASSERT_TRUE(prepared);
  EXPECT_EQ(std::string(prepared->name), kFailureRecordName);
  EXPECT_EQ(std::string(prepared->content, prepared->contentLength), kFailureRecordContent);
}

std::optional<std::string> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Larger than any process id either system hands out.
constexpr char kGoneLeftover[] = "velmorat-unfinished-KASA.ERR.99999999.0123456789abcdef";

class FailureRecordLeft : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    directory_ = fs::temp_directory_path() /
                 ("velmorat-failure-record-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(directory_);
    fs::current_path(directory_);
    std::ofstream(kGoneLeftover, std::ios::binary) << "left";
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  fs::path previous_;
  fs::path directory_;
};

TEST_F(FailureRecordLeft, WholeAndWithoutTheLeftoversOnceItReturns) {
  const Result<RecordWay> left = LeaveFailureRecord(PrepareFailureRecord());
  ASSERT_TRUE(left) << left.problem().detail;
  EXPECT_EQ(*left, RecordWay::kReplaced);
  EXPECT_EQ(Read("KASA.ERR"), std::string(kFailureRecordContent));
  EXPECT_FALSE(fs::exists(kGoneLeftover));
}

// The leftovers go only after a record took the name: a run whose record
// is lost changes nothing else in the directory.
TEST_F(FailureRecordLeft, ALostRecordSaysWhyInOneLineAndLeavesTheLeftovers) {
  fs::create_directory("KASA.ERR");
  const Result<RecordWay> left = LeaveFailureRecord(PrepareFailureRecord());
  ASSERT_FALSE(left);
  EXPECT_EQ(FailureRecordLossLine(left.problem())
                .rfind("KASA.ERR could not be written: a directory of that name is never "
                       "replaced: ",
                       0),
            0u)
      << FailureRecordLossLine(left.problem());
  EXPECT_TRUE(fs::is_directory("KASA.ERR"));
  EXPECT_TRUE(fs::exists(kGoneLeftover));
}

TEST_F(FailureRecordLeft, ACopyThatCouldNotBePreparedIsLostWithItsReason) {
  const Result<RecordWay> left =
      LeaveFailureRecord(Problem{failures::kBadFileNameOrNumber, "the name does not fit"});
  ASSERT_FALSE(left);
  EXPECT_EQ(FailureRecordLossLine(left.problem()),
            "KASA.ERR could not be written: the name does not fit");
  EXPECT_FALSE(fs::exists("KASA.ERR"));
  EXPECT_TRUE(fs::exists(kGoneLeftover));
}

}  // namespace
}  // namespace velmorat
