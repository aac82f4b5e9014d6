// The run's serial channel on a scripted line: what goes out, what the
// reads report, and what an absent or vanishing device leaves behind.
#include "serial/serial_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "serial/port_devices.h"
#include "serial/serial.h"  // the folder's header, so that it is compiled
#include "tests/support/fake_line.h"
#include "tests/support/register_bytes.h"

namespace velmorat {
namespace {

using testing::FakeWire;

// The code of the failure an operation met, or 0 when it went through.
template <typename T>
int FailureCode(const Result<T>& result) {
  return result ? 0 : result.problem().failure.code;
}

// Each read in turn: a byte as itself, a failure as minus its code.
std::vector<int> ReadEach(SerialChannel& channel, std::size_t count) {
  std::vector<int> reads;
  for (std::size_t i = 0; i < count; ++i) {
    const Result<unsigned char> byte = channel.ReadByte();
    reads.push_back(byte ? *byte : -byte.problem().failure.code);
  }
  return reads;
}

class SerialChannelTest : public ::testing::Test {
 protected:
  void Open() { ASSERT_TRUE(channel_.Open("/dev/com2-device", wire_.Opener())); }
  std::vector<int> ReadEach(std::size_t count) { return velmorat::ReadEach(channel_, count); }

  FakeWire wire_;
  SerialChannel channel_;
};

TEST(PortDevices, OnlyAPortFrom1OnWithADeviceIsServed) {
  const PortDevices devices{
      {{1, "/dev/com1"}, {2, "/dev/com2"}, {7, "/dev/com7"}, {100, "x"}, {-1, "y"}, {0, "z"}}};
  // Past COM99 only a device given for the run (--device) serves a port.
  for (const int port : {1, 2, 7, 100}) EXPECT_TRUE(IsServedPort(devices, port)) << port;
  for (const int port : {0, 3, 99, -1, 32767}) EXPECT_FALSE(IsServedPort(devices, port)) << port;
  EXPECT_EQ(*devices.Find(7), "/dev/com7");
}

TEST_F(SerialChannelTest, SendPutsTheFrameAndOneCrOnTheLine) {
  Open();
  const Text frame = std::string("\x02\x09\x0A\x0D\x1A\x03\x80\xFF\x00", 9);
  ASSERT_TRUE(channel_.SendFrame(frame));
  ASSERT_TRUE(channel_.SendFrame(frame));
  EXPECT_EQ(wire_.Written(), frame + "\r" + frame + "\r");
}

TEST_F(SerialChannelTest, ASendTheLineNeverTakesFailsWith57AfterTheSendBound) {
  wire_.takesNoBytes = true;
  Open();
  EXPECT_EQ(FailureCode(channel_.SendFrame("frame")), 57);
  EXPECT_EQ(wire_.now, kSendBoundSeconds);
  EXPECT_TRUE(channel_.HasLine());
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
    SerialChannel channel;
    wire.arrivals = {{0.0, c.raw}};
    ASSERT_TRUE(channel.Open("/dev/com1-device", wire.Opener()));
    EXPECT_TRUE(*channel.ByteWaiting()) << c.name;
    EXPECT_EQ(velmorat::ReadEach(channel, c.reads.size()), c.reads) << c.name;
    EXPECT_FALSE(*channel.ByteWaiting()) << c.name;
  }
}

TEST_F(SerialChannelTest, OverflowFailsWith69ThenThe512BytesComeInOrder) {
  std::string burst;
  for (int i = 0; i < 513; ++i) burst += static_cast<char>(i % 250);
  wire_.arrivals = {{0.0, burst}};
  Open();
  EXPECT_TRUE(*channel_.ByteWaiting());
  std::vector<int> expected = {-69};
  for (int i = 0; i < 512; ++i) expected.push_back(i % 250);
  EXPECT_EQ(ReadEach(513), expected);
  EXPECT_FALSE(*channel_.ByteWaiting());
}

TEST_F(SerialChannelTest, AnOverrunCountedByTheDriverFailsTheNextRead) {
  wire_.overruns = 7;
  Open();
  wire_.arrivals = {{0.0, "A"}};
  wire_.overruns = 8;
  EXPECT_TRUE(*channel_.ByteWaiting());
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
  const Result<Done> opened = channel_.Open("/dev/com2-device", wire_.Opener());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.problem().failure.code, 68);
  EXPECT_EQ(opened.problem().detail, "/dev/com2-device: no such device");
  EXPECT_FALSE(channel_.HasLine());
  EXPECT_EQ(FailureCode(channel_.SendFrame("frame")), 52);
  EXPECT_EQ(FailureCode(channel_.ByteWaiting()), 52);
  EXPECT_EQ(FailureCode(channel_.ReadByte()), 52);
  EXPECT_EQ(channel_.AwaitAnswer(1.0), AnswerWait::kNoLine);
  EXPECT_TRUE(channel_.Close());
}

TEST_F(SerialChannelTest, HangUpServesWhatCameBeforeThenFreesTheChannel) {
  wire_.arrivals = {{0.5, testing::kEscAnswer}};
  wire_.hangUpAt = 1.0;
  Open();
  wire_.now = 2.0;
  EXPECT_TRUE(*channel_.ByteWaiting());
  EXPECT_EQ(ReadEach(1), (std::vector<int>{0x1B}));
  EXPECT_EQ(FailureCode(channel_.ByteWaiting()), 57);
  EXPECT_FALSE(channel_.HasLine());
  EXPECT_TRUE(wire_.released);
  EXPECT_EQ(FailureCode(channel_.ByteWaiting()), 52);
  EXPECT_EQ(FailureCode(channel_.SendFrame("frame")), 52);
  EXPECT_EQ(FailureCode(channel_.ReadByte()), 52);
}

TEST_F(SerialChannelTest, HangUpFoundByEachOperationFreesTheChannel) {
  struct Case {
    const char* name;
    std::function<int(SerialChannel&)> operation;
  };
  const std::vector<Case> cases = {
      {"send", [](SerialChannel& c) { return FailureCode(c.SendFrame("frame")); }},
      {"test", [](SerialChannel& c) { return FailureCode(c.ByteWaiting()); }},
      {"read", [](SerialChannel& c) { return FailureCode(c.ReadByte()); }},
  };
  for (const auto& c : cases) {
    FakeWire wire;
    SerialChannel channel;
    wire.hangUpAt = 3.0;
    ASSERT_TRUE(channel.Open("/dev/com1-device", wire.Opener()));
    wire.now = 3.0;
    EXPECT_EQ(c.operation(channel), 57) << c.name;
    EXPECT_FALSE(channel.HasLine()) << c.name;
    EXPECT_EQ(c.operation(channel), 52) << c.name;
  }
}

TEST_F(SerialChannelTest, AwaitAnswerWaitsForAByteOrTheBound) {
  wire_.arrivals = {{4.0, "x"}};
  Open();
  EXPECT_EQ(channel_.AwaitAnswer(1.0), AnswerWait::kTimedOut);
  EXPECT_EQ(wire_.now, 1.0);
  EXPECT_EQ(channel_.AwaitAnswer(10.0), AnswerWait::kByteWaiting);
  EXPECT_EQ(wire_.now, 4.0);
  EXPECT_TRUE(*channel_.ByteWaiting());
  // A waiting byte ends the wait at once, without asking the line.
  const int awaits = wire_.awaits;
  EXPECT_EQ(channel_.AwaitAnswer(10.0), AnswerWait::kByteWaiting);
  EXPECT_EQ(wire_.awaits, awaits);
}

TEST_F(SerialChannelTest, AMarkWithoutAByteDoesNotEndTheWait) {
  // A mark is for the next read to report; the wait must not return at once
  // for it, or a caller that waits in a loop would spin.
  wire_.overruns = 0;
  Open();
  wire_.overruns = 1;
  EXPECT_FALSE(*channel_.ByteWaiting());
  EXPECT_EQ(channel_.AwaitAnswer(2.0), AnswerWait::kTimedOut);
  EXPECT_EQ(wire_.now, 2.0);
  EXPECT_EQ(ReadEach(1), (std::vector<int>{-57}));
}

TEST_F(SerialChannelTest, HangUpWhileAwaitingFreesTheChannel) {
  wire_.hangUpAt = 2.0;
  Open();
  EXPECT_EQ(channel_.AwaitAnswer(10.0), AnswerWait::kHungUp);
  EXPECT_EQ(wire_.now, 2.0);
  EXPECT_FALSE(channel_.HasLine());
  EXPECT_EQ(channel_.AwaitAnswer(10.0), AnswerWait::kNoLine);
  EXPECT_EQ(wire_.now, 2.0);
  EXPECT_TRUE(channel_.LineHungUp());
}

// A line whose wait tells the hang-up before the input that came with it:
// the input is taken first, and the hang-up acted on once it is read.
TEST_F(SerialChannelTest, AHangUpWaitsBehindTheInputThatCameBeforeIt) {
  wire_.arrivals = {{2.0, testing::kEscAnswer}};
  wire_.hangUpAt = 2.0;
  wire_.hangUpBeforeInput = true;
  Open();
  EXPECT_EQ(channel_.AwaitAnswer(10.0), AnswerWait::kByteWaiting);
  EXPECT_EQ(wire_.now, 2.0);
  EXPECT_TRUE(channel_.LineHungUp());
  EXPECT_TRUE(channel_.HasLine());
  EXPECT_TRUE(*channel_.ByteWaiting());
  EXPECT_EQ(ReadEach(1), (std::vector<int>{0x1B}));
  EXPECT_EQ(FailureCode(channel_.ByteWaiting()), 57);
  EXPECT_FALSE(channel_.HasLine());
}

// A transmission counts answers from its own CR on: the bytes waiting in
// the receive queue, a set mark, a half-read mark sequence and what the
// line still held are all gone before it goes out.
TEST_F(SerialChannelTest, ASendDiscardsEverythingReceivedBeforeIt) {
  wire_.overruns = 0;
  wire_.arrivals = {{0.0, std::string("\x15\xFF\x00\x41\xFF", 5)}};
  Open();
  EXPECT_TRUE(*channel_.ByteWaiting());           // NAK, a damaged byte, half a mark
  wire_.overruns = 1;                             // and an overrun before the send
  wire_.arrivals = {{0.0, testing::kEscAnswer}};  // still with the line
  ASSERT_TRUE(channel_.SendFrame("frame"));
  EXPECT_EQ(wire_.discarded, testing::kEscAnswer);
  EXPECT_FALSE(*channel_.ByteWaiting());
  // The next byte is read plainly: no mark, no FF taken over from before.
  wire_.arrivals = {{0.0, std::string(1, '\0')}};
  EXPECT_EQ(ReadEach(1), (std::vector<int>{0}));
}

TEST_F(SerialChannelTest, BytesLeftAtTheCloseAreReportedAfterTheRelease) {
  wire_.queuedOutput = 3;  // a line that does not transmit
  Open();
  const Result<Done> closed = channel_.Close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.problem().failure.code, 57);
  EXPECT_EQ(closed.problem().detail, "3 bytes had not left the serial line at its close");
  EXPECT_TRUE(wire_.released);
  EXPECT_EQ(wire_.untransmitted, 3u);
  EXPECT_FALSE(channel_.HasLine());
}

}  // namespace
}  // namespace velmorat
