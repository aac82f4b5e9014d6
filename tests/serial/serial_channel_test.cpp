// The serial channel on channel 1, on a scripted line: what goes out, what
// the reads report, and what an absent or vanishing device leaves behind.
#include "serial/serial_channel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "lifecycle/channels.h"
#include "tests/serial/fake_line.h"

namespace velmorat {
namespace {

using testing::FakeWire;

const PortDevices kDevices{
    {{1, "/dev/com1-device"}, {2, "/dev/com2-device"}, {7, "/dev/com7-device"}}};

// The code of the failure that `operation` met, or 0 when it went through.
template <typename Operation>
int FailureCode(Operation&& operation) {
  const std::optional<StepFailure> failure = Step(std::forward<Operation>(operation));
  return failure ? failure->failure.code : 0;
}

class SerialChannelTest : public ::testing::Test {
 protected:
  void Open(int port = 2) { OpenSerialChannel(channels_, port, kDevices, wire_.Opener()); }

  // Each read in turn: a byte as itself, a failure as minus its code.
  std::vector<int> ReadEach(int count) {
    std::vector<int> reads;
    for (int i = 0; i < count; ++i) {
      int byte = 0;
      const std::optional<StepFailure> failure = Step([&] { byte = ReadByte(channels_); });
      reads.push_back(failure ? -failure->failure.code : byte);
    }
    return reads;
  }

  FakeWire wire_;
  ChannelTable channels_;
};

TEST_F(SerialChannelTest, PortsNameTheirDevices) {
  for (const int port : {1, 2, 7}) {
    Open(port);
    channels_.CloseChannel(kSerialChannel);
  }
  EXPECT_EQ(wire_.devicesOpened,
            (std::vector<std::string>{"/dev/com1-device", "/dev/com2-device", "/dev/com7-device"}));
}

TEST_F(SerialChannelTest, PortsWithoutADeviceOpenNothingAndEndTheRun) {
  for (const int port : {0, 3, 99, 100, -1, 32767}) {
    EXPECT_THROW(Open(port), RunEnded) << port;
  }
  EXPECT_TRUE(wire_.devicesOpened.empty());
  EXPECT_EQ(channels_.Find(kSerialChannel), nullptr);
}

TEST_F(SerialChannelTest, ChannelOneInUseFailsWith55WithoutTouchingTheDevice) {
  Open();
  EXPECT_EQ(FailureCode([&] { Open(); }), 55);
  EXPECT_EQ(wire_.devicesOpened.size(), 1u);
}

TEST_F(SerialChannelTest, SendPutsTheFrameAndOneCrOnTheLine) {
  Open();
  const Text frame = std::string("\x02\x09\x0A\x0D\x1A\x03\x80\xFF\x00", 9);
  SendFrame(channels_, frame);
  SendFrame(channels_, frame);
  EXPECT_EQ(wire_.Written(), frame + "\r" + frame + "\r");
}

TEST_F(SerialChannelTest, ASendTheLineNeverTakesFailsWith57AfterTheSendBound) {
  wire_.takesNoBytes = true;
  Open();
  EXPECT_EQ(FailureCode([&] { SendFrame(channels_, "frame"); }), 57);
  EXPECT_EQ(wire_.now, kSendBoundSeconds);
  EXPECT_NE(channels_.Find(kSerialChannel), nullptr);
}

TEST_F(SerialChannelTest, ReadsReportMarksBeforeBytes) {
  struct Case {
    const char* name;
    std::string raw;         // as the driver delivers it
    std::vector<int> reads;  // byte, or minus the failure code
  };
  const std::vector<Case> cases = {
      {"NAK with a framing error", std::string("\xFF\x00\x15", 3), {-57, 0x95}},
      {"break", std::string("\xFF\x00\x00", 3), {-57, 0x80}},
      {"literal FF", std::string("\xFF\xFF", 2), {0xFF}},
      {"control bytes are ordinary", "\x1A\x11\x13", {0x1A, 0x11, 0x13}},
      {"damage between good bytes",
       std::string("\x41\xFF\x00\x42\x43", 5),
       {-57, 0x41, 0xC2, 0x43}},
  };
  for (const auto& c : cases) {
    FakeWire wire;
    ChannelTable channels;
    wire.arrivals = {{0.0, c.raw}};
    OpenSerialChannel(channels, 1, kDevices, wire.Opener());
    EXPECT_TRUE(ByteWaiting(channels)) << c.name;
    std::vector<int> reads;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      int byte = 0;
      const auto failure = Step([&] { byte = ReadByte(channels); });
      reads.push_back(failure ? -failure->failure.code : byte);
    }
    EXPECT_EQ(reads, c.reads) << c.name;
    EXPECT_FALSE(ByteWaiting(channels)) << c.name;
  }
}

TEST_F(SerialChannelTest, OverflowFailsWith69ThenThe512BytesComeInOrder) {
  std::string burst;
  for (int i = 0; i < 513; ++i) burst += static_cast<char>(i % 250);
  wire_.arrivals = {{0.0, burst}};
  Open();
  EXPECT_TRUE(ByteWaiting(channels_));
  std::vector<int> expected = {-69};
  for (int i = 0; i < 512; ++i) expected.push_back(i % 250);
  EXPECT_EQ(ReadEach(513), expected);
  EXPECT_FALSE(ByteWaiting(channels_));
}

TEST_F(SerialChannelTest, AnOverrunCountedByTheDriverFailsTheNextRead) {
  wire_.overruns = 7;
  Open();
  wire_.arrivals = {{0.0, "A"}};
  wire_.overruns = 8;
  EXPECT_TRUE(ByteWaiting(channels_));
  EXPECT_EQ(ReadEach(2), (std::vector<int>{-57, 'A'}));
  wire_.arrivals = {{0.0, "B"}};
  EXPECT_EQ(ReadEach(1), (std::vector<int>{'B'}));  // the same count again is no new overrun
}

TEST_F(SerialChannelTest, ReadWaitsForAByteWhenNoneIsWaiting) {
  wire_.arrivals = {{5.0, "Z"}};
  Open();
  EXPECT_EQ(ReadEach(1), (std::vector<int>{'Z'}));
  EXPECT_EQ(wire_.now, 5.0);
}

TEST_F(SerialChannelTest, AbsentPortFailsWith68AndEveryOperationAfterWith52) {
  wire_.openFails = true;
  EXPECT_EQ(FailureCode([&] { Open(); }), 68);
  EXPECT_EQ(channels_.Find(kSerialChannel), nullptr);
  EXPECT_EQ(FailureCode([&] { SendFrame(channels_, "frame"); }), 52);
  EXPECT_EQ(FailureCode([&] { ByteWaiting(channels_); }), 52);
  EXPECT_EQ(FailureCode([&] { ReadByte(channels_); }), 52);
  EXPECT_EQ(AwaitAnswer(channels_, 1.0), AnswerWait::kNoLine);
}

TEST_F(SerialChannelTest, AFileOnChannelOneIsNoSerialLine) {
  struct DummyFile final : OpenChannel {
    void Close() override {}
    void PrintLine(const Text&) override {}
  };
  channels_.Attach(kSerialChannel, std::make_unique<DummyFile>());
  EXPECT_EQ(FailureCode([&] { SendFrame(channels_, "frame"); }), 52);
  EXPECT_EQ(FailureCode([&] { ByteWaiting(channels_); }), 52);
}

TEST_F(SerialChannelTest, HangUpServesWhatCameBeforeThenFreesTheChannel) {
  wire_.arrivals = {{0.5, "\x1B"}};
  wire_.hangUpAt = 1.0;
  Open();
  wire_.now = 2.0;
  EXPECT_TRUE(ByteWaiting(channels_));
  EXPECT_EQ(ReadEach(1), (std::vector<int>{0x1B}));
  EXPECT_EQ(FailureCode([&] { ByteWaiting(channels_); }), 57);
  EXPECT_EQ(channels_.Find(kSerialChannel), nullptr);
  EXPECT_TRUE(wire_.released);
  EXPECT_EQ(FailureCode([&] { ByteWaiting(channels_); }), 52);
  EXPECT_EQ(FailureCode([&] { SendFrame(channels_, "frame"); }), 52);
  EXPECT_EQ(FailureCode([&] { ReadByte(channels_); }), 52);
}

TEST_F(SerialChannelTest, HangUpFoundByEachOperationFreesTheChannel) {
  struct Case {
    const char* name;
    std::function<int(ChannelTable&)> operation;
  };
  const std::vector<Case> cases = {
      {"send", [](ChannelTable& c) { return FailureCode([&] { SendFrame(c, "frame"); }); }},
      {"test", [](ChannelTable& c) { return FailureCode([&] { ByteWaiting(c); }); }},
      {"read", [](ChannelTable& c) { return FailureCode([&] { ReadByte(c); }); }},
  };
  for (const auto& c : cases) {
    FakeWire wire;
    ChannelTable channels;
    wire.hangUpAt = 3.0;
    OpenSerialChannel(channels, 1, kDevices, wire.Opener());
    wire.now = 3.0;
    EXPECT_EQ(c.operation(channels), 57) << c.name;
    EXPECT_EQ(channels.Find(kSerialChannel), nullptr) << c.name;
    EXPECT_EQ(c.operation(channels), 52) << c.name;
  }
}

TEST_F(SerialChannelTest, AwaitAnswerWaitsForAByteOrTheBound) {
  wire_.arrivals = {{4.0, "x"}};
  Open();
  EXPECT_EQ(AwaitAnswer(channels_, 1.0), AnswerWait::kTimedOut);
  EXPECT_EQ(wire_.now, 1.0);
  EXPECT_EQ(AwaitAnswer(channels_, 10.0), AnswerWait::kByteWaiting);
  EXPECT_EQ(wire_.now, 4.0);
  EXPECT_TRUE(ByteWaiting(channels_));
  // A waiting byte ends the wait at once, without asking the line.
  const int awaits = wire_.awaits;
  EXPECT_EQ(AwaitAnswer(channels_, 10.0), AnswerWait::kByteWaiting);
  EXPECT_EQ(wire_.awaits, awaits);
}

TEST_F(SerialChannelTest, AMarkWithoutAByteDoesNotEndTheWait) {
  // A mark is for the next read to report; the wait must not return at once
  // for it, or a caller that waits in a loop would spin.
  wire_.overruns = 0;
  Open();
  wire_.overruns = 1;
  EXPECT_FALSE(ByteWaiting(channels_));
  EXPECT_EQ(AwaitAnswer(channels_, 2.0), AnswerWait::kTimedOut);
  EXPECT_EQ(wire_.now, 2.0);
  EXPECT_EQ(ReadEach(1), (std::vector<int>{-57}));
}

TEST_F(SerialChannelTest, HangUpWhileAwaitingFreesTheChannel) {
  wire_.hangUpAt = 2.0;
  Open();
  EXPECT_EQ(AwaitAnswer(channels_, 10.0), AnswerWait::kHungUp);
  EXPECT_EQ(wire_.now, 2.0);
  EXPECT_EQ(channels_.Find(kSerialChannel), nullptr);
  EXPECT_EQ(AwaitAnswer(channels_, 10.0), AnswerWait::kNoLine);
  EXPECT_EQ(wire_.now, 2.0);
}

// A transmission counts answers from its own CR on: the bytes waiting in
// the receive queue, a set mark, a half-read mark sequence and what the
// line still held are all gone before it goes out.
TEST_F(SerialChannelTest, ASendDiscardsEverythingReceivedBeforeIt) {
  wire_.overruns = 0;
  wire_.arrivals = {{0.0, std::string("\x15\xFF\x00\x41\xFF", 5)}};
  Open();
  EXPECT_TRUE(ByteWaiting(channels_));  // NAK, a damaged byte, half a mark
  wire_.overruns = 1;                   // and an overrun before the send
  wire_.arrivals = {{0.0, "\x1B"}};     // still with the line
  SendFrame(channels_, "frame");
  EXPECT_EQ(wire_.discarded, "\x1B");
  EXPECT_FALSE(ByteWaiting(channels_));
  // The next byte is read plainly: no mark, no FF taken over from before.
  wire_.arrivals = {{0.0, std::string(1, '\0')}};
  EXPECT_EQ(ReadEach(1), (std::vector<int>{0}));
}

TEST_F(SerialChannelTest, BytesLeftAtTheCloseAreReportedAfterTheRelease) {
  wire_.queuedOutput = 3;  // a line that does not transmit
  Open();
  EXPECT_EQ(FailureCode([&] { channels_.CloseAllChannels(); }), 57);
  EXPECT_TRUE(wire_.released);
  EXPECT_EQ(wire_.untransmitted, 3u);
  EXPECT_EQ(channels_.Find(kSerialChannel), nullptr);
}

}  // namespace
}  // namespace velmorat
