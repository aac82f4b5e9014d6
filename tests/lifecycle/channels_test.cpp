#include "lifecycle/channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"

namespace velmorat {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWhole(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The code of the failure `body` ends with, 0 when it ends normally.
template <typename Body>
int FailureCode(Body&& body) {
  const auto failure = Step(std::forward<Body>(body));
  return failure ? failure->failure.code : 0;
}

// Every test runs in a fresh current directory of its own.
class ChannelTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmorat-channels-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(directory_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  fs::path File(const std::string& name) const { return directory_ / name; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path directory_;
  fs::path previous_;
};

TEST_F(ChannelTableTest, APrintedLineGetsCrLfAndNothingElse) {
  const std::vector<std::string> texts = {" 20 ", "", "-7 ", std::string(600, 'x')};
  for (const std::string& text : texts) {
    {
      ChannelTable channels;
      channels.OpenOutputFile(2, "KASA.ERR");
      channels.PrintLine(2, text);
      channels.CloseAllChannels();
    }
    EXPECT_EQ(ReadWhole(File("KASA.ERR")), text + "\r\n") << text.size();
  }
}

TEST_F(ChannelTableTest, OldContentStaysUntilTheFirstWriteOutAndIsThenDiscarded) {
  WriteWhole(File("KASA.ERR"), std::string(100, 'o'));
  ChannelTable channels;
  channels.OpenOutputFile(2, "KASA.ERR");
  channels.PrintLine(2, " 20 ");
  EXPECT_EQ(ReadWhole(File("KASA.ERR"))->size(), 100u) << "a few bytes stay in the buffer";
  channels.CloseAllChannels();
  EXPECT_EQ(ReadWhole(File("KASA.ERR")), " 20 \r\n");
  EXPECT_EQ(channels.Find(2), nullptr);
}

TEST_F(ChannelTableTest, AnOpenedFileThatReceivesNothingEndsUpEmpty) {
  WriteWhole(File("KASA.ERR"), std::string(100, 'o'));
  ChannelTable channels;
  channels.OpenOutputFile(2, "KASA.ERR");
  channels.CloseChannel(2);
  EXPECT_EQ(ReadWhole(File("KASA.ERR")), "");
}

TEST_F(ChannelTableTest, AMissingFileIsCreatedInTheCurrentDirectory) {
  ChannelTable channels;
  channels.OpenOutputFile(2, "KASA.ERR");
  EXPECT_EQ(Entries(), std::vector<std::string>{"KASA.ERR"});
  struct stat status {};
  ASSERT_EQ(::stat(File("KASA.ERR").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(channels.Find(2)->FullPath(), File("KASA.ERR").string());
}

TEST_F(ChannelTableTest, TheBufferIsWrittenOutWhenFullAndAtTheClose) {
  ChannelTable channels;
  channels.OpenOutputFile(7, "many.txt");
  std::string expected;
  // " 1000 \r\n" is 8 bytes: 64 lines fill the buffer exactly once.
  for (int i = 0; i < 64; ++i) {
    channels.PrintLine(7, " 1000 ");
    expected += " 1000 \r\n";
  }
  EXPECT_EQ(ReadWhole(File("many.txt")), expected);
  channels.PrintLine(7, "-1 ");
  EXPECT_EQ(ReadWhole(File("many.txt")), expected);
  channels.CloseChannel(7);
  EXPECT_EQ(ReadWhole(File("many.txt")), expected + "-1 \r\n");
}

TEST_F(ChannelTableTest, TheDestructorStillWritesTheBufferOut) {
  {
    ChannelTable channels;
    channels.OpenOutputFile(2, "KASA.ERR");
    channels.PrintLine(2, " 20 ");
  }
  EXPECT_EQ(ReadWhole(File("KASA.ERR")), " 20 \r\n");
}

TEST_F(ChannelTableTest, RefusedOpensTouchNoFile) {
  struct Case {
    int channel;
    std::string name;
    int code;
  };
  const std::vector<Case> cases = {{0, "KASA.ERR", 52},
                                   {256, "KASA.ERR", 52},
                                   {-1, "KASA.ERR", 52},
                                   {2, "", 52},
                                   {2, "*", 64},
                                   {2, "KASA?.ERR", 64},
                                   {2, "A\"B", 64},
                                   {2, "A+B", 64},
                                   {2, "A,B", 64},
                                   {2, "C:KASA", 64},
                                   {2, "A;B", 64},
                                   {2, "A<B", 64},
                                   {2, "A=B", 64},
                                   {2, "A>B", 64},
                                   {2, "A[B", 64},
                                   {2, "A]B", 64},
                                   {2, "A|B", 64},
                                   {2, "A\tB", 64},
                                   {2, std::string("A\0B", 3), 64},
                                   {2,
                                    "A\x7F"
                                    "B",
                                    64},
                                   {2, "A\x1F", 64},
                                   {3, "OTHER", 55},
                                   {4, "KASA.ERR", 55},
                                   {4, "./KASA.ERR", 55},
                                   {4, "sub/../KASA.ERR", 55}};
  WriteWhole(File("KASA.ERR"), "old content");
  fs::create_directory(File("sub"));
  ChannelTable channels;
  channels.OpenOutputFile(3, "KASA.ERR");  // channel 3 in use, and the file held
  for (const Case& c : cases) {
    EXPECT_EQ(FailureCode([&] { channels.OpenOutputFile(c.channel, c.name); }), c.code)
        << c.channel << " \"" << c.name << "\"";
  }
  // The absolute name of the held file is the same file too.
  EXPECT_EQ(FailureCode([&] { channels.OpenOutputFile(5, File("KASA.ERR").string()); }), 55);
  EXPECT_EQ(channels.Find(4), nullptr);
  EXPECT_EQ(channels.Find(5), nullptr);
  EXPECT_NE(channels.Find(3), nullptr);
  EXPECT_EQ(ReadWhole(File("KASA.ERR")), "old content");
  std::vector<std::string> entries = Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"KASA.ERR", "sub"}));
}

TEST_F(ChannelTableTest, TheSystemsRefusalsOfTheOpenHaveTheirOwnNumbers) {
  fs::create_directory(File("DIRECTORY"));
  struct Case {
    std::string name;
    int code;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"DIRECTORY", 75, "DIRECTORY: Is a directory"},
      {"missing/KASA.ERR", 76, "missing/KASA.ERR: No such file or directory"},
      {std::string(300, 'n'), 64, std::string(300, 'n') + ": File name too long"},
  };
  ChannelTable channels;
  for (const Case& c : cases) {
    const auto failure = Step([&] { channels.OpenOutputFile(2, c.name); });
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->failure.code, c.code) << c.name;
    EXPECT_EQ(failure->detail, c.detail);
    EXPECT_EQ(channels.Find(2), nullptr) << "a failed open leaves the channel free";
  }
  EXPECT_FALSE(fs::exists(File("missing")));
}

TEST_F(ChannelTableTest, ADirectoryNamedLikeTheRecordIsAnAccessError) {
  fs::create_directory(File("KASA.ERR"));
  ChannelTable channels;
  EXPECT_EQ(FailureCode([&] { channels.OpenOutputFile(2, "KASA.ERR"); }), 75);
}

TEST_F(ChannelTableTest, AReadOnlyFileIsAnAccessError) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes read-only files";
  WriteWhole(File("KASA.ERR"), "kept");
  fs::permissions(File("KASA.ERR"), fs::perms::owner_read);
  ChannelTable channels;
  EXPECT_EQ(FailureCode([&] { channels.OpenOutputFile(2, "KASA.ERR"); }), 75);
  EXPECT_EQ(ReadWhole(File("KASA.ERR")), "kept");
}

TEST_F(ChannelTableTest, AFailedWriteOutIsDiskFullAndFreesTheChannel) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ChannelTable channels;
  // At the close.
  channels.OpenOutputFile(3, "/dev/full");
  channels.PrintLine(3, " 20 ");
  const auto atClose = Step([&] { channels.CloseChannel(3); });
  ASSERT_TRUE(atClose);
  EXPECT_EQ(atClose->failure.code, 61);
  EXPECT_EQ(atClose->detail, "/dev/full: No space left on device");
  EXPECT_EQ(channels.Find(3), nullptr);
  // When the buffer fills.
  channels.OpenOutputFile(3, "/dev/full");
  std::optional<StepFailure> whenFull;
  for (int i = 0; i < 64 && !whenFull; ++i) {
    whenFull = Step([&] { channels.PrintLine(3, " 1000 "); });
  }
  ASSERT_TRUE(whenFull);
  EXPECT_EQ(whenFull->failure.code, 61);
  EXPECT_EQ(channels.Find(3), nullptr);
  EXPECT_EQ(FailureCode([&] { channels.PrintLine(3, " 1 "); }), 52);
}

TEST_F(ChannelTableTest, PrintingToAChannelThatIsNotOpenIsBadFileNumber) {
  ChannelTable channels;
  for (const int channel : {0, 1, 2, 255, 256}) {
    EXPECT_EQ(FailureCode([&] { channels.PrintLine(channel, " 20 "); }), 52) << channel;
  }
}

// A device that records what happens to it and can refuse its close.
struct FakeDevice : OpenChannel {
  struct Log {
    int closes = 0;
    std::vector<std::string> lines;
  };
  FakeDevice(Log& log, bool refuseClose) : log(log), refuseClose(refuseClose) {}
  void Close() override {
    ++log.closes;
    if (refuseClose) Fail(failures::kDeviceIoError, "line dropped");
  }
  void PrintLine(const Text& text) override { log.lines.push_back(text + "\r"); }
  Log& log;
  bool refuseClose;
};

TEST_F(ChannelTableTest, CloseAllChannelsClosesEveryChannelAndThenReportsTheFirstFailure) {
  FakeDevice::Log first, second;
  ChannelTable channels;
  channels.Attach(1, std::make_unique<FakeDevice>(first, true));
  channels.OpenOutputFile(2, "KASA.ERR");
  channels.PrintLine(2, " 20 ");
  channels.Attach(200, std::make_unique<FakeDevice>(second, true));
  channels.PrintLine(1, " 5 ");
  const auto failure = Step([&] { channels.CloseAllChannels(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.code, 57);
  EXPECT_EQ(failure->detail, "line dropped");
  EXPECT_EQ(first.closes, 1);
  EXPECT_EQ(second.closes, 1);
  EXPECT_EQ(first.lines, std::vector<std::string>{" 5 \r"});
  EXPECT_EQ(ReadWhole(File("KASA.ERR")), " 20 \r\n");
  for (const int channel : {1, 2, 200}) EXPECT_EQ(channels.Find(channel), nullptr) << channel;
  EXPECT_FALSE(Step([&] { channels.CloseAllChannels(); })) << "nothing open: nothing to do";
}

TEST_F(ChannelTableTest, CloseAllChannelsWithNothingOpenDoesNothing) {
  ChannelTable channels;
  EXPECT_FALSE(Step([&] { channels.CloseAllChannels(); }));
  EXPECT_TRUE(Entries().empty());
}

TEST_F(ChannelTableTest, AttachTakesOnlyAFreeChannelInRange) {
  FakeDevice::Log log;
  ChannelTable channels;
  channels.Attach(1, std::make_unique<FakeDevice>(log, false));
  EXPECT_EQ(FailureCode([&] { channels.Attach(1, std::make_unique<FakeDevice>(log, false)); }), 55);
  EXPECT_EQ(FailureCode([&] { channels.Attach(0, std::make_unique<FakeDevice>(log, false)); }), 52);
  EXPECT_EQ(FailureCode([&] { channels.Attach(256, std::make_unique<FakeDevice>(log, false)); }),
            52);
  EXPECT_EQ(log.closes, 0) << "a refused device is dropped, not closed";
  EXPECT_EQ(FailureCode([&] { channels.OpenOutputFile(1, "KASA.ERR"); }), 55);
  EXPECT_TRUE(Entries().empty());
  channels.CloseChannel(1);
  EXPECT_EQ(log.closes, 1);
  EXPECT_EQ(channels.Find(1), nullptr);
  EXPECT_FALSE(Step([&] { channels.CloseChannel(1); })) << "a free channel: nothing to do";
}

}  // namespace
}  // namespace velmorat
