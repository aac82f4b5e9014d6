// What only a POSIX directory holds at the new file's name: a pipe, a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "record/record.h"

namespace velmorat {
namespace {

namespace fs = std::filesystem;

constexpr char kContent[] = " 20 \r\n";

TEST(FailureRecordPlantedNames, APipeOrALinkAtTheNameIsPassedBy) {
  const fs::path previous = fs::current_path();
  // The random number gives each run a directory of its own; create_directories raises no error
  // for one that already exists, so a fixed name could let runs share files.
  const fs::path directory = fs::temp_directory_path() / ("velmorat-record-posix-test-" +
                                                          std::to_string(std::random_device{}()));
  fs::create_directories(directory);
  fs::current_path(directory);
  const Result<RecordFile> composed = ComposeRecordFile("KASA.ERR", kContent);
  ASSERT_TRUE(composed);
  const RecordFile& record = *composed;
  char first[kRecordNameRoom];
  char second[kRecordNameRoom];
  // These are the names the write below tries first, choices 0 and 1. They have to come from the
  // same composed record, since another one has other random parts.
  UnfinishedNameOf(record, 0, first);
  UnfinishedNameOf(record, 1, second);
  // Nothing reads this pipe, so a writer that opened it for output in the usual blocking way would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo(first, 0600), 0);
  std::ofstream("target", std::ios::binary) << "the target's own";
  fs::create_symlink("target", second);

  const RecordWriteResult outcome = WriteRecordFile(record);
  EXPECT_TRUE(outcome && *outcome == RecordWay::kReplaced)
      << (outcome ? "written in place" : RecordLossText(outcome.loss()));
  std::ifstream in("KASA.ERR", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kContent);
  // symlink_status looks at the name itself; status would follow a link and report on its target.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(first)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(second)));
  std::ifstream target("target", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "the target's own");

  fs::current_path(previous);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace velmorat
