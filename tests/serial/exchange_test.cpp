// The exchange on a scripted line and clock: accepting, resending, the
// answer window, and an absent or vanishing port, all without spinning.
#include "serial/exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/channels.h"
#include "tests/serial/fake_line.h"

namespace velmorat {
namespace {

using testing::Arrival;
using testing::FakeWire;

// A text-line frame with bytes of 0x80 and above in its text.
const Text kFrame =
    "\x02"
    "1\xFF\x80"
    "OTREVIL"
    "\x09\x0A"
    "0C"
    "4A\x03";
const std::string kEsc = "\x1B";
const std::string kNak = "\x15";

// Run wires the exchange to the fake line, clock and sleep in wire_, and the observers record what
// it reports. Nothing is reset between runs, so a test that calls Run more than once has to clear
// what it relies on.
class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeOutcome Run(int port = 2) {
    ExchangeSetup setup;
    setup.devices = {"/dev/com1-device", "/dev/com2-device"};
    setup.openLine = wire_.Opener();
    setup.clock = wire_.Clock();
    setup.sleep = wire_.Sleep();
    // The bytes are stored before the check, so the first transmission must be reported as 1, the
    // next as 2. This holds only if sent_ is empty when Run starts.
    setup.observer.sent = [this](const Text& bytes, int transmission) {
      sent_.push_back(bytes);
      EXPECT_EQ(transmission, static_cast<int>(sent_.size()));
    };
    setup.observer.received = [this](unsigned char byte) { received_ += static_cast<char>(byte); };
    setup.observer.readFailed = [this](const Failure& f) { readFailures_.push_back(f.code); };
    return ExchangeFrame(kFrame, port, channels_, setup);
  }

  int Transmissions() const { return static_cast<int>(wire_.writes.size()); }

  FakeWire wire_;
  ChannelTable channels_;
  std::vector<Text> sent_;
  std::string received_;
  std::vector<int> readFailures_;
};

// The answers follow the transmissions, one for each in turn, while the arrivals come at fixed
// times on the fake clock whatever has been sent.
struct AnswerCase {
  const char* name;
  std::vector<std::string> answers;  // to each transmission, after the answer delay
  std::vector<Arrival> arrivals;     // besides the answers
  ExchangeOutcome outcome;
  int transmissions;
};

TEST_F(ExchangeTest, AnswersDecideTheOutcome) {
  // The line may send back what was written. The frame and its carriage return contain neither ESC
  // nor NAK, so an echo must not decide anything.
  const std::string echo = kFrame + "\r";
  // A window includes its end. A NAK at 3.0 causes a resend and a new window up to 28.0, so ESC at
  // 28.0 is accepted and at 28.25 is late. What counts is when the byte is taken: 24.5 + 0.5 =
  // 25.0 is inside, 24.5 + 0.75 = 25.25 is not.
  const std::vector<AnswerCase> cases = {
      {"ESC accepts", {kEsc}, {}, ExchangeOutcome::kAccepted, 1},
      {"five NAKs then ESC",
       {kNak, kNak, kNak, kNak, kNak, kEsc},
       {},
       ExchangeOutcome::kAccepted,
       6},
      {"six NAKs", {kNak, kNak, kNak, kNak, kNak, kNak, kNak}, {}, ExchangeOutcome::kFailed, 7},
      {"silence", {}, {}, ExchangeOutcome::kFailed, 1},
      {"other bytes are ignored", {"A\x06?"}, {}, ExchangeOutcome::kFailed, 1},
      {"ESC after an echo of the frame", {echo + kEsc}, {}, ExchangeOutcome::kAccepted, 1},
      {"answer at exactly 25 s is inside", {}, {{25.0, kEsc}}, ExchangeOutcome::kAccepted, 1},
      {"answer after 25 s is too late", {}, {{25.25, kEsc}}, ExchangeOutcome::kFailed, 1},
      {"echo and other bytes do not restart the window",
       {},
       {{1.0, echo}, {12.0, "A"}, {24.0, "B"}, {25.5, kEsc}},
       ExchangeOutcome::kFailed,
       1},
      {"a NAK restarts the window", {}, {{3.0, kNak}, {28.0, kEsc}}, ExchangeOutcome::kAccepted, 2},
      {"after a NAK the window is 25 s from the resend",
       {},
       {{3.0, kNak}, {28.25, kEsc}},
       ExchangeOutcome::kFailed,
       2},
      {"a damaged NAK is no NAK",
       {std::string("\xFF\x00\x15", 3)},
       {},
       ExchangeOutcome::kFailed,
       1},
      {"ESC taken at exactly 25 s", {}, {{24.5, kEsc, 0.5}}, ExchangeOutcome::kAccepted, 1},
      {"ESC taken after 25 s fails", {}, {{24.5, kEsc, 0.75}}, ExchangeOutcome::kFailed, 1},
  };
  for (const auto& c : cases) {
    wire_ = FakeWire{};
    wire_.answers = c.answers;
    wire_.arrivals = c.arrivals;
    sent_.clear();
    // An accepted frame leaves its line open on the channel; unless it is closed, the next case
    // would find the channel in use and its open would fail.
    channels_.CloseAllChannels();
    EXPECT_EQ(Run(), c.outcome) << c.name;
    EXPECT_EQ(Transmissions(), c.transmissions) << c.name;
    // A resend carries the same bytes as the first transmission, the carriage return included.
    for (const auto& write : wire_.writes) EXPECT_EQ(write, kFrame + "\r") << c.name;
    EXPECT_EQ(sent_, wire_.writes) << c.name;
    EXPECT_LT(wire_.clockReadings, 200) << c.name;
  }
}

TEST_F(ExchangeTest, TheSixthNakEndsTheExchangeWithoutWaitingForAnAnswer) {
  // The first transmission and six resends make seven. The sixth NAK causes the last resend and
  // ends the exchange, so the seventh answer is never read and received_ holds six.
  wire_.answers = std::vector<std::string>(7, kNak);
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  ASSERT_EQ(Transmissions(), 7);
  // No time has passed since the last write, so no window was opened for it.
  EXPECT_EQ(wire_.now, wire_.writeTimes.back());
  EXPECT_EQ(received_, std::string(6, '\x15'));
}

TEST_F(ExchangeTest, ESCEndsTheExchangeAtOnceAndLeavesTheLineOpen) {
  // The bytes after ESC show that reading stops there: only ESC reaches the observer.
  wire_.answers = {kEsc + "more"};
  EXPECT_EQ(Run(), ExchangeOutcome::kAccepted);
  EXPECT_EQ(received_, kEsc);
  EXPECT_EQ(wire_.now, wire_.answerDelay);
  EXPECT_NE(channels_.Find(kSerialChannel), nullptr);
  EXPECT_FALSE(wire_.released);
}

TEST_F(ExchangeTest, AFailedReadRightAfterANakCountsAsAnotherNak) {
  // The NAK asks for a resend; the damaged byte after it fails its read, so
  // the NAK taken before is looked at again.
  wire_.arrivals = {{1.0, kNak}, {2.0, std::string("\xFF\x00\x41", 3)}, {3.0, kEsc}};
  EXPECT_EQ(Run(), ExchangeOutcome::kAccepted);
  EXPECT_EQ(Transmissions(), 3);
  // Sent at 0.0, again at 1.0 for the NAK, and again at 2.0 when the failed read finds that NAK
  // still in place; ESC at 3.0 then accepts.
  EXPECT_EQ(wire_.writeTimes, (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(readFailures_, std::vector<int>{57});
  // The damaged byte is still reported to the observer, with bit 7 set: 0x41 becomes 0xC1.
  EXPECT_EQ(received_, kNak + "\xC1" + kEsc);
}

TEST_F(ExchangeTest, AFailedReadBeforeAnyByteChangesNothing) {
  // The damaged byte holds the value of a NAK, but its read fails and no earlier byte is there to
  // be looked at again, so nothing is resent.
  wire_.arrivals = {{1.0, std::string("\xFF\x00\x15", 3)}, {2.0, kEsc}};
  EXPECT_EQ(Run(), ExchangeOutcome::kAccepted);
  EXPECT_EQ(Transmissions(), 1);
}

TEST_F(ExchangeTest, AbsentPortFailsAfterTheWindowWithoutSpinning) {
  wire_.openFails = true;
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_EQ(Transmissions(), 0);
  EXPECT_EQ(channels_.Find(kSerialChannel), nullptr);
  // An absent port does not fail at once: the whole answer window passes first, in at most two
  // sleeps.
  EXPECT_GT(wire_.now, kAnswerWindowSeconds);
  EXPECT_LT(wire_.now, kAnswerWindowSeconds + 1.0);
  EXPECT_LE(wire_.sleeps, 2);
  EXPECT_LT(wire_.clockReadings, 20);
}

TEST_F(ExchangeTest, SilenceWaitsOnTheLineInsteadOfPolling) {
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_LE(wire_.awaits, 2);
  EXPECT_LE(wire_.takes, 3);
  EXPECT_GT(wire_.now, kAnswerWindowSeconds);
  EXPECT_LT(wire_.now, kAnswerWindowSeconds + 1.0);
}

TEST_F(ExchangeTest, HangUpMidWindowFailsAtTheWindowsEndWithoutSpinning) {
  wire_.hangUpAt = 5.0;
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_EQ(channels_.Find(kSerialChannel), nullptr);
  // The window keeps counting from the write at 0.0. The hang-up at 5.0 neither ends it early nor
  // starts it again.
  EXPECT_GT(wire_.now, kAnswerWindowSeconds);
  EXPECT_LE(wire_.sleeps, 2);
  EXPECT_LT(wire_.clockReadings, 20);
}

TEST_F(ExchangeTest, HangUpRightAfterANakRunsOutTheResends) {
  // Every failing test and read then finds the NAK again, as after any
  // failed read: the frame is "sent" until the resends are used up.
  wire_.arrivals = {{1.0, kNak}};
  wire_.hangUpAt = 1.5;
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  // Only the writes at 0.0 and 1.0 reach the wire. The resends after the hang-up use up the count
  // without a write, which is why the end comes before 2.0 and not at the end of a window.
  EXPECT_EQ(Transmissions(), 2);
  EXPECT_LT(wire_.now, 2.0);
}

TEST_F(ExchangeTest, PortsOtherThanOneAndTwoOpenAndSendNothing) {
  for (const int port : {0, 3, -1}) {
    EXPECT_EQ(Run(port), ExchangeOutcome::kPortNotServed) << port;
  }
  EXPECT_TRUE(wire_.devicesOpened.empty());
  // The port is refused before the clock is first read, so no window is ever started.
  EXPECT_EQ(wire_.clockReadings, 0);
}

TEST_F(ExchangeTest, ChannelOneInUseStillRunsTheWindow) {
  // The open fails with 55 and its step is skipped; every later operation
  // finds no serial line.
  struct Occupant final : OpenChannel {
    void Close() override {}
    void PrintLine(const Text&) override {}
  };
  // The occupant is no serial line, so the exchange can neither open its device nor use what it
  // finds on the channel.
  channels_.Attach(kSerialChannel, std::make_unique<Occupant>());
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_TRUE(wire_.devicesOpened.empty());
  EXPECT_LE(wire_.sleeps, 2);
}

}  // namespace
}  // namespace velmorat
