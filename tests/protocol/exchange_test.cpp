// The exchange on a scripted line and clock: accepting, resending, the
// answer window, answers that came before their transmission, the drain at
// the close, and an absent or vanishing port, all without spinning.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/protocol.h"  // the folder's header, so that it is compiled
#include "tests/support/fake_line.h"
#include "tests/support/register_bytes.h"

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
const std::string& kEsc = testing::kEscAnswer;
const std::string& kNak = testing::kNakAnswer;

class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeOutcome Run(int port = 2) { return RunWhole(port).outcome; }

  // What the exchange came to, with a signal when the wire has one due.
  ExchangeResult RunWhole(int port = 2) {
    const ExchangeSetup setup =
        SetupOnTheWire({{{1, "/dev/com1-device"}, {2, "/dev/com2-device"}}});
    BytesSeen seen(*this);
    return ExchangeFrame(kFrame, port, channel_, setup, seen);
  }

  // The exchange on the fake wire and its clock, with `devices` for the
  // ports: the end request is the wire's, which comes only when it has one
  // due.
  ExchangeSetup SetupOnTheWire(PortDevices devices = {{{2, "/dev/com2-device"}}}) {
    ExchangeSetup setup;
    setup.devices = std::move(devices);
    setup.openLine = wire_.Opener();
    setup.clock = wire_.Clock();
    setup.sleep = wire_.Sleep();
    setup.endRequest = wire_.RunEndRequest();
    return setup;
  }

  void StartAgain() {
    wire_ = FakeWire{};
    sent_.clear();
    received_.clear();
    readFailures_.clear();
    static_cast<void>(channel_.Close());
  }

  // What the exchange tells of the bytes, kept by the test.
  struct BytesSeen final : ExchangeObserver {
    explicit BytesSeen(ExchangeTest& test) : test(test) {}
    void Sent(const Text& bytes, int transmission) override {
      test.sent_.push_back(bytes);
      EXPECT_EQ(transmission, static_cast<int>(test.sent_.size()));
    }
    void Received(unsigned char byte) override { test.received_ += static_cast<char>(byte); }
    void ReadFailed(const Failure& f) override { test.readFailures_.push_back(f.code); }
    ExchangeTest& test;
  };

  int Transmissions() const { return static_cast<int>(wire_.writes.size()); }

  FakeWire wire_;
  SerialChannel channel_;
  std::vector<Text> sent_;
  std::string received_;
  std::vector<int> readFailures_;
};

struct AnswerCase {
  const char* name;
  std::vector<std::string> answers;  // to each transmission, after the answer delay
  std::vector<Arrival> arrivals;     // besides the answers
  ExchangeOutcome outcome;
  int transmissions;
};

TEST_F(ExchangeTest, AnswersDecideTheOutcome) {
  const std::string echo = kFrame + "\r";
  const std::vector<AnswerCase> cases = {
      {"ESC accepts", {kEsc}, {}, ExchangeOutcome::kAccepted, 1},
      {"five NAKs then ESC",
       {kNak, kNak, kNak, kNak, kNak, kEsc},
       {},
       ExchangeOutcome::kAccepted,
       6},
      {"six NAKs then ESC: the seventh transmission is answered too",
       {kNak, kNak, kNak, kNak, kNak, kNak, kEsc},
       {},
       ExchangeOutcome::kAccepted,
       7},
      {"seven NAKs", std::vector<std::string>(8, kNak), {}, ExchangeOutcome::kFailed, 7},
      {"six NAKs then silence", std::vector<std::string>(6, kNak), {}, ExchangeOutcome::kFailed, 7},
      {"silence", {}, {}, ExchangeOutcome::kFailed, 1},
      // Each answer counts for the transmission it follows: the rest of a
      // burst that held a NAK came before the resend.
      {"NAK and ESC in one burst, then silence", {kNak + kEsc}, {}, ExchangeOutcome::kFailed, 2},
      {"NAK and ESC in one burst, then ESC",
       {kNak + kEsc, kEsc},
       {},
       ExchangeOutcome::kAccepted,
       2},
      {"a NAK burst is one resend", {kNak + kNak + kNak, kEsc}, {}, ExchangeOutcome::kAccepted, 2},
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
      // An answer that came within the window counts, however late the
      // driver takes it.
      {"ESC that came in the window but is taken after 25 s",
       {},
       {{24.5, kEsc, 0.75}},
       ExchangeOutcome::kAccepted,
       1},
  };
  for (const auto& c : cases) {
    wire_ = FakeWire{};
    wire_.answers = c.answers;
    wire_.arrivals = c.arrivals;
    sent_.clear();
    static_cast<void>(channel_.Close());
    EXPECT_EQ(Run(), c.outcome) << c.name;
    EXPECT_EQ(Transmissions(), c.transmissions) << c.name;
    for (const auto& write : wire_.writes) EXPECT_EQ(write, kFrame + "\r") << c.name;
    EXPECT_EQ(sent_, wire_.writes) << c.name;
    EXPECT_LT(wire_.clockReadings, 200) << c.name;
  }
}

// A run held up past its window (stopped by a signal, or not scheduled)
// finds the register's answers waiting when it looks again: what came in
// time is judged as inside the window.
TEST_F(ExchangeTest, AnswersThatCameWhileTheRunWasHeldUpCount) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<std::string> answersToResends;  // to the second transmission on
    ExchangeOutcome outcome;
    int transmissions;
  };
  const std::vector<Case> cases = {
      {"ESC", {{2.0, kEsc}}, {}, ExchangeOutcome::kAccepted, 1},
      {"stray bytes, then ESC", {{2.0, "\x06\x00" + kEsc}}, {}, ExchangeOutcome::kAccepted, 1},
      {"ESC, then NAK: the first decides", {{2.0, kEsc + kNak}}, {}, ExchangeOutcome::kAccepted, 1},
      {"NAK: resent, and the resend accepted",
       {{2.0, kNak}},
       {kEsc},
       ExchangeOutcome::kAccepted,
       2},
      // What came before the resend answers nothing.
      {"NAK, then ESC: the ESC came before the resend",
       {{2.0, kNak + kEsc}},
       {},
       ExchangeOutcome::kFailed,
       2},
      {"stray bytes only", {{2.0, "\x06\x41"}}, {}, ExchangeOutcome::kFailed, 1},
  };
  for (const auto& c : cases) {
    wire_ = FakeWire{};
    sent_.clear();
    wire_.stoppedFrom = 0.5;
    wire_.stoppedUntil = 27.5;
    wire_.arrivals = c.arrivals;
    wire_.answers = {""};
    wire_.answers.insert(wire_.answers.end(), c.answersToResends.begin(), c.answersToResends.end());
    static_cast<void>(channel_.Close());
    EXPECT_EQ(Run(), c.outcome) << c.name;
    EXPECT_EQ(Transmissions(), c.transmissions) << c.name;
    if (c.outcome == ExchangeOutcome::kAccepted) {
      EXPECT_LE(wire_.now, 28.0) << c.name;
    }
  }
}

// A signal that asks the run to end is decided by the exchange: once the
// frame went out, what the line holds decides, with nothing sent again;
// before that the line is not looked at.
TEST_F(ExchangeTest, ASignalEndsEveryWaitAndWhatTheLineHoldsDecides) {
  struct Case {
    const char* name;
    double signalAt;
    std::vector<Arrival> arrivals;
    double stoppedUntil;  // the run is stopped right after the frame until then; 0: not stopped
    ExchangeOutcome outcome;
    int transmissions;
    double endedBy;  // the wire's time when the exchange ended
  };
  const std::vector<Case> cases = {
      {"before the open", -1.0, {{0.0, kEsc}}, 0.0, ExchangeOutcome::kFailed, 0, 0.0},
      {"during the wait", 3.0, {{5.0, kEsc}}, 0.0, ExchangeOutcome::kFailed, 1, 3.0},
      {"a NAK waiting: no resend after a signal",
       3.0,
       {{2.0, kNak}, {4.0, kEsc}},
       27.5,
       ExchangeOutcome::kFailed,
       1,
       27.5},
      // Stopped with the ESC already queued and the signal pending: the
      // register took the command.
      {"the ESC waiting", 3.0, {{2.0, kEsc}}, 27.5, ExchangeOutcome::kAccepted, 1, 27.5},
  };
  for (const auto& c : cases) {
    wire_ = FakeWire{};
    sent_.clear();
    static_cast<void>(channel_.Close());
    wire_.arrivals = c.arrivals;
    if (c.stoppedUntil > 0.0) {
      wire_.stoppedFrom = 0.0;
      wire_.stoppedUntil = c.stoppedUntil;
    }
    wire_.endRequestAt = c.signalAt;
    const ExchangeSetup setup = SetupOnTheWire();
    const ExchangeResult result = ExchangeFrame(kFrame, 2, channel_, setup);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    if (c.outcome == ExchangeOutcome::kFailed) {
      EXPECT_EQ(result.whyNot, NotAccepted::kEndedBySignal) << c.name;
    }
    // The run's ending takes the signal from here, accepted or not.
    EXPECT_EQ(result.endSignal, 15) << c.name;
    EXPECT_EQ(Transmissions(), c.transmissions) << c.name;
    EXPECT_DOUBLE_EQ(wire_.now, c.endedBy) << c.name;
    if (c.transmissions == 0) {
      EXPECT_EQ(wire_.takes, 0) << c.name << ": the line was looked at";
    }
  }
}

// A NAK with transmissions left says the register did not take that
// transmission, with a signal as without one: a signal that comes before
// the resend was queued whole fails the exchange, and nothing behind the
// NAK accepts. Each place the signal can fall between the NAK and the
// resend, and the resend queued whole as the contrast.
TEST_F(ExchangeTest, ANakDecidesUnderASignalAsWithoutOne) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<std::string> answers;
    double signalAt;
    std::optional<std::size_t> resendTakesOnly;
    double stoppedFrom;  // the run is stopped from its first wait at or after this until 27.5
    ExchangeOutcome outcome;
    int transmissions;
    std::string received;
  };
  const std::string resendCut = std::string(kFrame).substr(0, 4);
  const std::vector<Case> cases = {
      {"right after the NAK was read, an ESC queued behind it",
       {{1.0, kNak + kEsc, 0.1}},
       {},
       1.05,
       std::nullopt,
       -1.0,
       ExchangeOutcome::kFailed,
       1,
       kNak},
      {"before the resend starts, an ESC that came after the NAK",
       {{1.0, kNak, 0.1}, {1.05, kEsc}},
       {},
       1.05,
       std::nullopt,
       -1.0,
       ExchangeOutcome::kFailed,
       1,
       kNak},
      {"during a partial handover of the resend, an ESC meanwhile",
       {{1.0, kNak}, {1.2, kEsc}},
       {},
       1.5,
       4,
       -1.0,
       ExchangeOutcome::kFailed,
       2,
       kNak},
      {"at the window's end decision, the NAK and ESC taken together",
       {{1.0, "A"}, {2.0, kNak + kEsc, 0.1}},
       {},
       27.55,
       std::nullopt,
       1.0,
       ExchangeOutcome::kFailed,
       1,
       "A" + kNak},
      // The resend went out whole: the ESC behind it answers it.
      {"while the resend was queued whole, its ESC waiting",
       {{1.0, kNak}},
       {"", kEsc},
       1.05,
       std::nullopt,
       -1.0,
       ExchangeOutcome::kAccepted,
       2,
       kNak + kEsc},
  };
  for (const Case& c : cases) {
    StartAgain();
    wire_.arrivals = c.arrivals;
    wire_.answers = c.answers;
    wire_.answerDelay = 0.0;
    // Each transmission takes a tenth of a second to be queued.
    wire_.queueingDelay = 0.1;
    wire_.endRequestAt = c.signalAt;
    wire_.resendTakesOnly = c.resendTakesOnly;
    if (c.stoppedFrom >= 0.0) {
      wire_.stoppedFrom = c.stoppedFrom;
      wire_.stoppedUntil = 27.5;
    }
    const ExchangeResult result = RunWhole();
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    if (c.outcome == ExchangeOutcome::kFailed) {
      EXPECT_EQ(result.whyNot, NotAccepted::kEndedBySignal) << c.name;
    }
    EXPECT_EQ(result.endSignal, 15) << c.name;
    EXPECT_EQ(Transmissions(), c.transmissions) << c.name;
    if (c.resendTakesOnly) {
      ASSERT_EQ(wire_.writes.size(), 2u) << c.name;
      EXPECT_EQ(wire_.writes[1], resendCut) << c.name;
    }
    EXPECT_EQ(received_, c.received) << c.name;
    EXPECT_LT(wire_.clockReadings, 100) << c.name;
  }
}

// A line that hangs up after a transmission ends the wait at once: what it
// delivered before the hang-up decides first, and with nothing that
// decides the exchange fails as the line hung up, with no window waited.
TEST_F(ExchangeTest, AHangUpAfterATransmissionEndsTheWaitAtOnce) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<std::string> answers;
    double hangUpAt;
    bool hangUpBeforeInput;
    bool stopped;                    // from the first wait until 27.5
    std::optional<NotAccepted> why;  // nothing: accepted
    int transmissions;
    double endedBy;
  };
  const std::vector<Case> cases = {
      {"ESC, then the hang-up", {{1.0, kEsc}}, {}, 1.0, false, false, std::nullopt, 1, 1.0},
      {"the line tells the hang-up before the ESC that came with it",
       {{1.0, kEsc}},
       {},
       1.0,
       true,
       false,
       std::nullopt,
       1,
       1.0},
      {"the hang-up alone", {}, {}, 5.0, false, false, NotAccepted::kLineHungUp, 1, 5.0},
      {"the hang-up alone, told before anything",
       {},
       {},
       5.0,
       true,
       false,
       NotAccepted::kLineHungUp,
       1,
       5.0},
      // A NAK to a transmission whose resend cannot go out.
      {"NAK, then the hang-up",
       {{1.0, kNak}},
       {},
       1.0,
       false,
       false,
       NotAccepted::kLineHungUp,
       1,
       1.0},
      {"NAK and ESC, then the hang-up",
       {{1.0, kNak + kEsc}},
       {},
       1.0,
       false,
       false,
       NotAccepted::kLineHungUp,
       1,
       1.0},
      {"NAK, the resend, then the hang-up",
       {{1.0, kNak}},
       {},
       1.5,
       false,
       false,
       NotAccepted::kLineHungUp,
       2,
       1.5},
      {"a NAK to the seventh transmission, then the hang-up",
       {},
       std::vector<std::string>(7, kNak),
       3.5,
       false,
       false,
       NotAccepted::kRefusedEveryTime,
       7,
       3.5},
      {"the ESC, then the hang-up, while the run was stopped",
       {{2.0, kEsc}},
       {},
       3.0,
       false,
       true,
       std::nullopt,
       1,
       27.5},
      {"the hang-up while the run was stopped",
       {},
       {},
       3.0,
       false,
       true,
       NotAccepted::kLineHungUp,
       1,
       27.5},
  };
  for (const Case& c : cases) {
    StartAgain();
    wire_.arrivals = c.arrivals;
    wire_.answers = c.answers;
    wire_.hangUpAt = c.hangUpAt;
    wire_.hangUpBeforeInput = c.hangUpBeforeInput;
    if (c.stopped) {
      wire_.stoppedFrom = 0.0;
      wire_.stoppedUntil = 27.5;
    }
    const ExchangeResult result = RunWhole();
    EXPECT_EQ(result.outcome, c.why ? ExchangeOutcome::kFailed : ExchangeOutcome::kAccepted)
        << c.name;
    EXPECT_EQ(result.whyNot, c.why) << c.name;
    EXPECT_EQ(Transmissions(), c.transmissions) << c.name;
    EXPECT_DOUBLE_EQ(wire_.now, c.endedBy) << c.name;
    EXPECT_EQ(wire_.sleeps, 0) << c.name;
    EXPECT_LT(wire_.clockReadings, 40) << c.name;
  }
}

TEST_F(ExchangeTest, AnAnswerThatCameAfterTheWindowDoesNotCount) {
  wire_.arrivals = {{25.5, kEsc}};
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_LT(wire_.now, 25.1);
}

TEST_F(ExchangeTest, ANakToTheSeventhTransmissionFailsAtOnceWithoutAnEighth) {
  wire_.answers = std::vector<std::string>(7, kNak);
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  ASSERT_EQ(Transmissions(), 7);
  EXPECT_EQ(wire_.now, wire_.writeTimes.back() + wire_.answerDelay);
  EXPECT_EQ(received_, std::string(7, '\x15'));
}

TEST_F(ExchangeTest, SixNaksThenSilenceFailsAWindowAfterTheSeventhTransmission) {
  wire_.answers = std::vector<std::string>(6, kNak);
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  ASSERT_EQ(Transmissions(), 7);
  EXPECT_GT(wire_.now - wire_.writeTimes.back(), kAnswerWindowSeconds);
  EXPECT_LT(wire_.now - wire_.writeTimes.back(), kAnswerWindowSeconds + 1.0);
}

// On a pseudo-terminal the register answers within microseconds of the CR.
TEST_F(ExchangeTest, AnAnswerRightBehindTheCrIsKept) {
  wire_.answerDelay = 0.0;
  wire_.answers = {kNak, kEsc};
  EXPECT_EQ(Run(), ExchangeOutcome::kAccepted);
  EXPECT_EQ(Transmissions(), 2);
  EXPECT_EQ(wire_.discarded, "");
}

// Bytes that came before a transmission, or while it was being queued,
// are no answer to it.
TEST_F(ExchangeTest, BytesBeforeOrDuringATransmissionAreNoAnswer) {
  struct Case {
    const char* name;
    double queueingDelay;
    std::vector<Arrival> arrivals;
    ExchangeOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"ESC before the first transmission", 0.0, {{0.0, kEsc}}, ExchangeOutcome::kFailed},
      {"ESC while the frame is being queued", 2.0, {{1.0, kEsc}}, ExchangeOutcome::kFailed},
      {"NAK while the frame is being queued", 2.0, {{1.0, kNak}}, ExchangeOutcome::kFailed},
      {"ESC right after the frame was queued", 2.0, {{2.000001, kEsc}}, ExchangeOutcome::kAccepted},
  };
  for (const auto& c : cases) {
    wire_ = FakeWire{};
    sent_.clear();
    received_.clear();
    static_cast<void>(channel_.Close());
    wire_.queueingDelay = c.queueingDelay;
    wire_.arrivals = c.arrivals;
    EXPECT_EQ(Run(), c.outcome) << c.name;
    EXPECT_EQ(Transmissions(), 1) << c.name;
  }
}

// A transmission started on the open line that cannot be queued whole
// fails the exchange at once: an ESC during the stall is no answer, and no
// window follows.
TEST_F(ExchangeTest, ATransmissionThatCannotBeQueuedFailsAtOnce) {
  struct Case {
    const char* name;
    bool takesNoBytes;
    std::optional<double> hangUpAt;
  };
  for (const Case& c : {Case{"stalled send, ESC meanwhile", true, std::nullopt},
                        Case{"hang-up during the send", false, 0.5}}) {
    wire_ = FakeWire{};
    sent_.clear();
    received_.clear();
    static_cast<void>(channel_.Close());
    wire_.takesNoBytes = c.takesNoBytes;
    wire_.queueingDelay = 1.0;
    wire_.hangUpAt = c.hangUpAt;
    wire_.arrivals = {{0.25, kEsc}};
    EXPECT_EQ(Run(), ExchangeOutcome::kFailed) << c.name;
    EXPECT_EQ(Transmissions(), 0) << c.name;
    EXPECT_LE(wire_.now, kSendBoundSeconds) << c.name;
    EXPECT_EQ(wire_.sleeps, 0) << c.name;
  }
}

// The same after a NAK: the resend that cannot be queued ends it.
TEST_F(ExchangeTest, AResendThatCannotBeQueuedFailsAtOnce) {
  wire_.answers = {kNak};
  wire_.hangUpAt = 1.25;
  wire_.queueingDelay = 0.5;
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_EQ(Transmissions(), 1);
  EXPECT_LT(wire_.now, 2.0);
}

// A person at a terminal hears how the wait goes about once a second; the
// window itself does not change for it, and a failure says why.
TEST_F(ExchangeTest, AWatchedWaitIsReportedEverySecondAndAFailureSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    bool takesNoBytes;
    std::optional<NotAccepted> why;
  };
  const std::vector<Case> cases = {
      {"silence", {}, false, NotAccepted::kWindowEnded},
      {"seven NAKs", std::vector<std::string>(7, kNak), false, NotAccepted::kRefusedEveryTime},
      {"a send that never gets out", {}, true, NotAccepted::kSendFailed},
      {"a NAK, then ESC", {kNak, kEsc}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    wire_ = FakeWire{};
    wire_.answers = c.answers;
    wire_.takesNoBytes = c.takesNoBytes;
    const ExchangeSetup setup = SetupOnTheWire();
    // A person watching the wait, and what the failure said.
    struct Watcher final : ExchangeObserver {
      Watcher(const Case& c, const FakeWire& wire) : c(c), wire(wire) {}
      bool WatchesTheWait() const override { return true; }
      void Waiting(double left, int resends) override {
        EXPECT_GE(left, 0.0) << c.name;
        EXPECT_LE(left, kAnswerWindowSeconds) << c.name;
        reports.emplace_back(wire.now, resends);
      }
      void Failed(NotAccepted reason) override { why = reason; }
      const Case& c;
      const FakeWire& wire;
      std::vector<std::pair<double, int>> reports;  // (when, resends)
      std::optional<NotAccepted> why;
    };
    Watcher watcher(c, wire_);
    const auto& reports = watcher.reports;
    const auto& why = watcher.why;
    SerialChannel channel;
    const ExchangeResult result = ExchangeFrame(kFrame, 2, channel, setup, watcher);
    EXPECT_EQ(result.outcome, c.why ? ExchangeOutcome::kFailed : ExchangeOutcome::kAccepted)
        << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_EQ(result.whyNot, c.why) << c.name;
    for (std::size_t i = 1; i < reports.size(); ++i) {
      EXPECT_LE(reports[i].first - reports[i - 1].first, kWaitingReportSeconds + 0.01) << c.name;
    }
    if (c.name == std::string("silence")) {
      EXPECT_GE(reports.size(), 25u);
      EXPECT_LE(reports.size(), 27u);
      EXPECT_GT(wire_.now, kAnswerWindowSeconds);
      EXPECT_LT(wire_.now, kAnswerWindowSeconds + 1.0);
    }
    if (c.name == std::string("seven NAKs")) {
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.back().second, 6);
    }
  }
}

TEST_F(ExchangeTest, ESCEndsTheExchangeAtOnceAndLeavesTheLineOpen) {
  wire_.answers = {kEsc + "more"};
  EXPECT_EQ(Run(), ExchangeOutcome::kAccepted);
  EXPECT_EQ(received_, kEsc);
  EXPECT_EQ(wire_.now, wire_.answerDelay);
  EXPECT_TRUE(channel_.HasLine());
  EXPECT_FALSE(wire_.released);
}

TEST_F(ExchangeTest, AFailedReadRightAfterANakCountsAsAnotherNak) {
  // The NAK asks for a resend; the damaged byte after it fails its read, so
  // the NAK taken before is looked at again.
  // The damaged byte itself went with the resend that its failed read
  // caused.
  wire_.arrivals = {{1.0, kNak}, {2.0, std::string("\xFF\x00\x41", 3)}, {3.0, kEsc}};
  EXPECT_EQ(Run(), ExchangeOutcome::kAccepted);
  EXPECT_EQ(Transmissions(), 3);
  EXPECT_EQ(wire_.writeTimes, (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(readFailures_, std::vector<int>{57});
  EXPECT_EQ(received_, kNak + kEsc);
}

TEST_F(ExchangeTest, AFailedReadBeforeAnyByteChangesNothing) {
  wire_.arrivals = {{1.0, std::string("\xFF\x00\x15", 3)}, {2.0, kEsc}};
  EXPECT_EQ(Run(), ExchangeOutcome::kAccepted);
  EXPECT_EQ(Transmissions(), 1);
}

// Waiting cannot make a device that is there usable: the exchange ends as
// the open fails, and nothing is sent.
TEST_F(ExchangeTest, AnUnusableDeviceFailsAtOnceWithoutSpinning) {
  wire_.openFails = true;
  const ExchangeResult result = RunWhole();
  EXPECT_EQ(result.outcome, ExchangeOutcome::kFailed);
  EXPECT_EQ(result.whyNot, NotAccepted::kNeverOpened);
  EXPECT_TRUE(result.deviceUnusable);
  EXPECT_FALSE(result.lineOpened);
  EXPECT_EQ(Transmissions(), 0);
  EXPECT_FALSE(channel_.HasLine());
  EXPECT_EQ(wire_.devicesOpened.size(), 1u);
  EXPECT_DOUBLE_EQ(wire_.now, 0.0);
  EXPECT_EQ(wire_.sleeps, 0);
  EXPECT_LT(wire_.clockReadings, 20);
}

// A device that is not there is tried again every half second while the
// window lasts, so that an adapter plugged back in still takes the command;
// one that is there and unusable ends the exchange as soon as it is found.
TEST_F(ExchangeTest, ADeviceThatIsNotThereIsTriedAgainWithinTheWindow) {
  struct Case {
    const char* name;
    double absentUntil;
    bool unusable;
    ExchangeOutcome outcome;
    int opens;
    int transmissions;
    bool windowPasses;
  };
  const std::vector<Case> cases = {
      {"plugged in 3 s into the window", 3.0, false, ExchangeOutcome::kAccepted, 7, 1, false},
      {"never there", 100.0, false, ExchangeOutcome::kFailed, 51, 0, true},
      {"there and unusable", -1.0, true, ExchangeOutcome::kFailed, 1, 0, false},
      {"plugged in 3 s into the window, and unusable", 3.0, true, ExchangeOutcome::kFailed, 7, 0,
       false},
  };
  for (const auto& c : cases) {
    wire_ = FakeWire{};
    sent_.clear();
    static_cast<void>(channel_.Close());
    wire_.absentUntil = c.absentUntil;
    wire_.openFails = c.unusable;
    wire_.answers = {kEsc};
    EXPECT_EQ(Run(), c.outcome) << c.name;
    EXPECT_EQ(static_cast<int>(wire_.devicesOpened.size()), c.opens) << c.name;
    EXPECT_EQ(Transmissions(), c.transmissions) << c.name;
    if (c.outcome == ExchangeOutcome::kAccepted) {
      EXPECT_EQ(wire_.writeTimes, std::vector<double>{c.absentUntil}) << c.name;
    } else if (c.windowPasses) {
      EXPECT_GT(wire_.now, kAnswerWindowSeconds) << c.name;
      EXPECT_LT(wire_.now, kAnswerWindowSeconds + 0.1) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(wire_.now, std::max(0.0, c.absentUntil)) << c.name;
    }
  }
}

// While another program holds the port, a person watching hears so from
// the first try on and about once a second after, with the seconds the open
// still waits; the frame goes out once the port is free.
TEST_F(ExchangeTest, APortHeldByAnotherProgramIsToldFromTheFirstTry) {
  struct Watcher final : ExchangeObserver {
    explicit Watcher(const FakeWire& wire) : wire(wire) {}
    bool WatchesTheWait() const override { return true; }
    void WaitingForHeldPort(double left) override { held.emplace_back(wire.now, left); }
    void WaitingForDevice(double) override { ++deviceWaits; }
    const FakeWire& wire;
    std::vector<std::pair<double, double>> held;  // (when, seconds left)
    int deviceWaits = 0;
  };
  wire_.heldUntil = 3.2;
  wire_.answers = {kEsc};
  const ExchangeSetup setup = SetupOnTheWire();
  Watcher watcher(wire_);
  const ExchangeResult result = ExchangeFrame(kFrame, 2, channel_, setup, watcher);
  EXPECT_EQ(result.outcome, ExchangeOutcome::kAccepted);
  EXPECT_EQ(wire_.devicesOpened.size(), 1u) << "the open itself waits for the port";
  // Each within one retry of the port after its second.
  const double retry = kExclusiveUseRetrySeconds + 1e-9;
  ASSERT_EQ(wire_.writeTimes.size(), 1u);
  EXPECT_GE(wire_.writeTimes[0], 3.2);
  EXPECT_LT(wire_.writeTimes[0], 3.2 + retry);
  EXPECT_EQ(watcher.deviceWaits, 0);
  ASSERT_EQ(watcher.held.size(), 4u);
  for (std::size_t i = 0; i < watcher.held.size(); ++i) {
    const double second = static_cast<double>(i);
    EXPECT_GE(watcher.held[i].first, second - 1e-9) << i;
    EXPECT_LT(watcher.held[i].first, second + retry) << i;
    EXPECT_NEAR(watcher.held[i].first + watcher.held[i].second, kExclusiveUseWaitSeconds, 1e-9)
        << i;
  }
}

TEST_F(ExchangeTest, SilenceWaitsOnTheLineInsteadOfPolling) {
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_LE(wire_.awaits, 2);
  EXPECT_LE(wire_.takes, 3);
  EXPECT_GT(wire_.now, kAnswerWindowSeconds);
  EXPECT_LT(wire_.now, kAnswerWindowSeconds + 1.0);
}

TEST_F(ExchangeTest, HangUpMidWindowFailsAtOnceWithoutSpinning) {
  wire_.hangUpAt = 5.0;
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_FALSE(channel_.HasLine());
  EXPECT_DOUBLE_EQ(wire_.now, 5.0);
  EXPECT_LE(wire_.sleeps, 2);
  EXPECT_LT(wire_.clockReadings, 20);
}

TEST_F(ExchangeTest, HangUpRightAfterAResendFailsAtOnce) {
  // The resend went out; the line that hung up after it can bring nothing
  // more, and no resend after it can go out.
  wire_.arrivals = {{1.0, kNak}};
  wire_.hangUpAt = 1.5;
  EXPECT_EQ(Run(), ExchangeOutcome::kFailed);
  EXPECT_EQ(Transmissions(), 2);
  EXPECT_LT(wire_.now, 2.0);
}

TEST_F(ExchangeTest, PortsWithoutADeviceOpenAndSendNothing) {
  for (const int port : {0, 3, 99, 100, -1}) {
    EXPECT_EQ(Run(port), ExchangeOutcome::kPortNotServed) << port;
  }
  EXPECT_TRUE(wire_.devicesOpened.empty());
  EXPECT_EQ(wire_.clockReadings, 0);
}

// The wiring check's open is the exchange's up to its first byte: the same
// tries again within the window, the same end for a signal, and no byte
// sent, whatever the line holds.
TEST_F(ExchangeTest, OpeningThePortAloneWaitsAsTheExchangeAndSendsNothing) {
  struct Case {
    const char* name;
    int port;
    double absentUntil;
    bool unusable;
    std::optional<double> endRequestAt;
    std::optional<ExchangeResult> ended;
    int opens;
    double endedAt;  // on the fake clock
  };
  const ExchangeResult neverOpened{ExchangeOutcome::kFailed, NotAccepted::kNeverOpened, false};
  const ExchangeResult bySignal{ExchangeOutcome::kFailed, NotAccepted::kEndedBySignal, false, 15};
  ExchangeResult unusable = neverOpened;
  unusable.deviceUnusable = true;
  const std::vector<Case> cases = {
      {"there at once", 2, -1.0, false, std::nullopt, std::nullopt, 1, 0.0},
      {"plugged in 3 s into the window", 2, 3.0, false, std::nullopt, std::nullopt, 7, 3.0},
      {"never there", 2, 100.0, false, std::nullopt, neverOpened, 51, kAnswerWindowSeconds},
      // Waiting cannot help a device that is there and cannot be used.
      {"there and unusable", 2, -1.0, true, std::nullopt, unusable, 1, 0.0},
      // The fake's pauses between tries run to their end; the system's end
      // at once for a signal.
      {"a signal in the wait", 2, 100.0, false, 2.2, bySignal, 5, 2.5},
      {"no device for the port", 5, -1.0, false, std::nullopt,
       ExchangeResult{ExchangeOutcome::kPortNotServed, std::nullopt}, 0, 0.0},
  };
  for (const Case& c : cases) {
    StartAgain();
    wire_.absentUntil = c.absentUntil;
    wire_.openFails = c.unusable;
    wire_.endRequestAt = c.endRequestAt;
    wire_.arrivals = {{0.0, kEsc}};
    const ExchangeSetup setup = SetupOnTheWire();
    BytesSeen seen(*this);
    EXPECT_EQ(OpenLineOfPort(c.port, channel_, setup, seen), c.ended) << c.name;
    EXPECT_EQ(static_cast<int>(wire_.devicesOpened.size()), c.opens) << c.name;
    EXPECT_EQ(channel_.HasLine(), !c.ended) << c.name;
    EXPECT_EQ(Transmissions(), 0) << c.name;
    EXPECT_TRUE(received_.empty()) << c.name;
    EXPECT_GE(wire_.now, c.endedAt) << c.name;
    EXPECT_LT(wire_.now, c.endedAt + 0.1) << c.name;
  }
}

// The close after the exchange, on a line whose queue empties at 960 bytes
// a second: DTR drops only once the last byte has left, the CR in the
// UART included, and not needlessly later.
TEST_F(ExchangeTest, TheCloseWaitsForTheWireAndNoLonger) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    bool behindTransmitter;  // else a pseudo-terminal, whose queue count reads 0
    std::size_t hiddenInTransmitter;
    double answerDelay;
  };
  const std::vector<Case> cases = {
      // The register answers before the frame has left (it saw enough);
      // the queue still holds most of the frame.
      {"ESC before the frame has left, UART", {kEsc}, true, 1, 0.001},
      {"ESC after the frame has left, UART", {kEsc}, true, 1, 0.05},
      {"three transmissions queued, UART", {kNak + kNak, kNak, kEsc}, true, 2, 0.0},
      {"pseudo-terminal: no transmitter to wait for", {kEsc}, false, 0, 0.001},
      {"failed exchange, UART", std::vector<std::string>(7, kNak), true, 1, 0.0},
  };
  for (const auto& c : cases) {
    wire_ = FakeWire{};
    sent_.clear();
    received_.clear();
    static_cast<void>(channel_.Close());
    wire_.drains = c.behindTransmitter;
    wire_.behindTransmitter = c.behindTransmitter;
    wire_.hiddenInTransmitter = c.hiddenInTransmitter;
    wire_.answerDelay = c.answerDelay;
    wire_.answers = c.answers;
    Run();
    const double closeStarted = wire_.now;
    EXPECT_TRUE(channel_.Close()) << c.name;
    ASSERT_TRUE(wire_.released) << c.name;
    EXPECT_EQ(wire_.untransmitted, 0u) << c.name;
    if (c.behindTransmitter) {
      const double lastByteLeft = std::max(wire_.wireFreeAt, closeStarted);
      EXPECT_GE(wire_.releasedAt, lastByteLeft) << c.name << ": the close cut the last byte";
      EXPECT_LE(wire_.releasedAt, lastByteLeft + kTransmitterMarginSeconds + 0.0005)
          << c.name << ": the close waited for nothing";
    } else {
      EXPECT_DOUBLE_EQ(wire_.releasedAt, closeStarted) << c.name;
    }
    // It looks at the queue as often as its bytes take to leave, no more.
    EXPECT_LE(wire_.queueLooks, 4) << c.name;
  }
}

// A line that does not transmit holds the close only for the time its
// bytes would take; after an accepted frame a second more is allowed for a
// line that runs slow.
TEST_F(ExchangeTest, TheCloseOnALineThatDoesNotTransmitIsBounded) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    double bound;  // beyond the queued bytes' time on the wire
  };
  for (const Case& c : {Case{"after a failed exchange", {}, kTransmitterMarginSeconds},
                        Case{"after an accepted frame", {kEsc}, kDrainMarginSeconds}}) {
    wire_ = FakeWire{};
    sent_.clear();
    received_.clear();
    static_cast<void>(channel_.Close());
    wire_.behindTransmitter = true;
    wire_.queuedOutput = 96;  // never moves
    wire_.answers = c.answers;
    Run();
    const double closeStarted = wire_.now;
    const Result<Done> closing = channel_.Close();
    ASSERT_FALSE(closing) << c.name;
    EXPECT_EQ(closing.problem().failure.code, 57) << c.name;
    EXPECT_EQ(wire_.untransmitted, 96u) << c.name;
    EXPECT_NEAR(wire_.releasedAt - closeStarted, 0.1 + c.bound, 1e-9) << c.name;
  }
}

}  // namespace
}  // namespace velmorat
