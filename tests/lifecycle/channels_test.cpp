/*
 * Drives ChannelTable with fake devices that count their closes and can refuse one. Each test
 * hands devices over through unique_ptr and reads the result from a Log it keeps itself, since the
 * device may be gone by then. Failures are caught by Step and compared by code, or by their mere
 * presence or absence.
 */
#include "lifecycle/channels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"

namespace velmorat {
namespace {

// The code of the failure `body` ends with, 0 when it ends normally.
template <typename Body>
int FailureCode(Body&& body) {
  const auto failure = Step(std::forward<Body>(body));
  return failure ? failure->failure.code : 0;
}

class ChannelTableTest : public ::testing::Test {};

// A device that records what happens to it and can refuse its close.
struct FakeDevice : OpenChannel {
  struct Log {
    int closes = 0;
    std::vector<std::string> lines;
  };
  FakeDevice(Log& log, bool refuseClose) : log(log), refuseClose(refuseClose) {}
  void Close() override {
    // Counted before the refusal, so a close that fails still shows in the log.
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
  FakeDevice::Log quiet;
  channels.Attach(1, std::make_unique<FakeDevice>(first, true));
  channels.Attach(2, std::make_unique<FakeDevice>(quiet, false));
  channels.Attach(200, std::make_unique<FakeDevice>(second, true));
  const auto failure = Step([&] { channels.CloseAllChannels(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.code, 57);
  EXPECT_EQ(failure->detail, "line dropped");
  EXPECT_EQ(first.closes, 1);
  EXPECT_EQ(second.closes, 1);
  EXPECT_EQ(quiet.closes, 1) << "closed although the channel before it failed";
  // A channel whose close failed is freed like the others, which is why the second call below
  // finds no refusing device to fail again.
  for (const int channel : {1, 2, 200}) EXPECT_EQ(channels.Find(channel), nullptr) << channel;
  EXPECT_FALSE(Step([&] { channels.CloseAllChannels(); })) << "nothing open: nothing to do";
}

TEST_F(ChannelTableTest, CloseAllChannelsWithNothingOpenDoesNothing) {
  ChannelTable channels;
  EXPECT_FALSE(Step([&] { channels.CloseAllChannels(); }));
}

// The log is declared outside the inner scope because the close happens when that scope destroys
// the table. The device refuses, so a failure let out of the destructor would break the test.
TEST_F(ChannelTableTest, TheDestructorClosesWhatIsStillOpenAndSwallowsItsFailure) {
  FakeDevice::Log log;
  {
    ChannelTable channels;
    channels.Attach(9, std::make_unique<FakeDevice>(log, true));
  }
  EXPECT_EQ(log.closes, 1);
}

TEST_F(ChannelTableTest, AttachTakesOnlyAFreeChannelInRange) {
  FakeDevice::Log log;
  ChannelTable channels;
  channels.Attach(1, std::make_unique<FakeDevice>(log, false));
  // An occupied channel gives 55, a number out of range gives 52; 0 and 256 are the numbers tried
  // outside it.
  EXPECT_EQ(FailureCode([&] { channels.Attach(1, std::make_unique<FakeDevice>(log, false)); }), 55);
  EXPECT_EQ(FailureCode([&] { channels.Attach(0, std::make_unique<FakeDevice>(log, false)); }), 52);
  EXPECT_EQ(FailureCode([&] { channels.Attach(256, std::make_unique<FakeDevice>(log, false)); }),
            52);
  // The attached device and the three refused ones share this log, so zero covers them all.
  EXPECT_EQ(log.closes, 0) << "a refused device is dropped, not closed";
  channels.CloseChannel(1);
  EXPECT_EQ(log.closes, 1);
  EXPECT_EQ(channels.Find(1), nullptr);
  EXPECT_FALSE(Step([&] { channels.CloseChannel(1); })) << "a free channel: nothing to do";
}

}  // namespace
}  // namespace velmorat
