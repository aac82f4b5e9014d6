// The close's wait for the transmit queue and the close after it, on a
// clock and queue count of the test's own: the bound with and without an
// accepted frame, behind a transmitter or not, a queue that never moves;
// then bytes that the bound leaves queued are thrown away and never waited
// for, a drained queue is finished, and DTR drops either way.
#include "serial/line_drain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "serial/bounds.h"

namespace velmorat {
namespace {

// Bytes that take exactly 0.1 s on the wire.
constexpr std::size_t kTenthOfASecond = 96;
constexpr double kByteSeconds = 1.0 / kLineBytesPerSecond;

// A queue that loses `bytesPerSecond` from `initial` as the fake clock runs.
struct FakeQueue {
  FakeQueue(std::size_t queued, double pace) : initial(queued), bytesPerSecond(pace) {}

  std::size_t initial;
  double bytesPerSecond;
  double now = 0.0;
  int looks = 0;
  std::vector<double> sleeps;

  std::size_t Queued() {
    ++looks;
    const double left = static_cast<double>(initial) - bytesPerSecond * now;
    // A byte counts as gone only once all of it has left.
    return left <= 1e-9 ? 0 : static_cast<std::size_t>(std::ceil(left - 1e-9));
  }

  DrainedLine Line(bool behindTransmitter) {
    DrainedLine line;
    line.queuedOutput = [this] { return Queued(); };
    line.behindTransmitter = behindTransmitter;
    line.now = [this] { return now; };
    line.sleep = [this](double seconds) {
      EXPECT_GE(seconds, 0.0) << "a sleep of negative length";
      sleeps.push_back(seconds);
      now += seconds;
    };
    return line;
  }
};

TEST(DrainTransmitQueue, WaitsForTheQueueWithinItsBound) {
  struct Case {
    std::string name;
    std::size_t queued;
    double bytesPerSecond;
    bool frameAccepted;
    bool behindTransmitter;
    std::size_t left;     // what the drain returns
    double waited;        // seconds on the fake clock
    double waitedAtMost;  // no earlier than `waited`, no later than this
  };
  const double margin = kTransmitterMarginSeconds;
  const double accepted = kDrainMarginSeconds;
  const std::vector<Case> cases = {
      {"empty queue, pseudo-terminal", 0, 0.0, true, false, 0, 0.0, 0.0},
      {"empty queue, behind a transmitter: the last character leaves", 0, 0.0, true, true, 0,
       margin, margin},
      {"empty queue after a failed exchange, behind a transmitter", 0, 0.0, false, true, 0, margin,
       margin},
      {"wire pace, accepted, pseudo-terminal", kTenthOfASecond, kLineBytesPerSecond, true, false, 0,
       0.1, 0.1},
      {"wire pace, accepted, behind a transmitter", kTenthOfASecond, kLineBytesPerSecond, true,
       true, 0, 0.1 + margin, 0.1 + margin},
      {"wire pace, failed exchange, behind a transmitter", kTenthOfASecond, kLineBytesPerSecond,
       false, true, 0, 0.1 + margin, 0.1 + margin},
      // A UART running slow: the register took the frame, so its bytes are
      // worth the drain's margin.
      {"half the wire's pace, accepted", kTenthOfASecond, kLineBytesPerSecond / 2, true, true, 0,
       0.2 + margin, 0.2 + kByteSeconds * kTenthOfASecond + margin},
      // Nothing proves these bytes will ever arrive: their own time and the
      // transmitter's margin, then the close goes ahead.
      {"half the wire's pace, failed exchange", kTenthOfASecond, kLineBytesPerSecond / 2, false,
       true, 47, 0.1 + margin, 0.1 + margin},
      {"half the wire's pace, failed exchange, pseudo-terminal", kTenthOfASecond,
       kLineBytesPerSecond / 2, false, false, 48, 0.1, 0.1},
      // The queue empties just before the bound: the transmitter's margin is
      // cut at the bound too.
      {"a little slower than the wire, failed exchange", kTenthOfASecond, 950.0, false, true, 0,
       0.1 + margin, 0.1 + margin},
      // A queue held by flow control that nobody lifts.
      {"never moves, accepted", kTenthOfASecond, 0.0, true, true, kTenthOfASecond, 0.1 + accepted,
       0.1 + accepted},
      {"never moves, accepted, pseudo-terminal", kTenthOfASecond, 0.0, true, false, kTenthOfASecond,
       0.1 + accepted, 0.1 + accepted},
      {"never moves, failed exchange", kTenthOfASecond, 0.0, false, true, kTenthOfASecond,
       0.1 + margin, 0.1 + margin},
      {"never moves, failed exchange, pseudo-terminal", kTenthOfASecond, 0.0, false, false,
       kTenthOfASecond, 0.1, 0.1},
      {"a whole run's frames never move, failed exchange", 903, 0.0, false, true, 903,
       903 * kByteSeconds + margin, 903 * kByteSeconds + margin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeQueue queue(c.queued, c.bytesPerSecond);
    EXPECT_EQ(DrainTransmitQueue(queue.Line(c.behindTransmitter), c.frameAccepted), c.left);
    EXPECT_GE(queue.now, c.waited - 1e-9);
    EXPECT_LE(queue.now, c.waitedAtMost + 1e-9);
  }
}

// A queue count that never moves must not make the drain spin: it looks
// again no more often than one byte takes to leave, however few bytes wait.
TEST(DrainTransmitQueue, AQueueThatNeverMovesIsLookedAtAtTheWiresPace) {
  for (const std::size_t stuck : {std::size_t{1}, std::size_t{3}, kTenthOfASecond}) {
    SCOPED_TRACE(std::to_string(stuck) + " bytes");
    FakeQueue queue(stuck, 0.0);
    EXPECT_EQ(DrainTransmitQueue(queue.Line(true), true), stuck);
    const double bound = static_cast<double>(stuck) * kByteSeconds + kDrainMarginSeconds;
    EXPECT_NEAR(queue.now, bound, 1e-9);
    ASSERT_FALSE(queue.sleeps.empty());
    // Every sleep but the last, which the bound cuts short, lasts at least a
    // byte's time.
    for (std::size_t i = 0; i + 1 < queue.sleeps.size(); ++i) {
      EXPECT_GE(queue.sleeps[i], kByteSeconds - 1e-12) << "sleep " << i;
    }
    EXPECT_LE(queue.looks, static_cast<int>(bound / kByteSeconds) + 2);
  }
}

// A queue that empties looks once per batch of bytes it held, not once per
// byte: 96 bytes at the wire's pace take one look after the first.
TEST(DrainTransmitQueue, AQueueAtTheWiresPaceIsLookedAtOnceItShouldBeEmpty) {
  FakeQueue queue(kTenthOfASecond, kLineBytesPerSecond);
  EXPECT_EQ(DrainTransmitQueue(queue.Line(false), true), 0u);
  EXPECT_EQ(queue.looks, 2);
}

// A queue that sends at the line's rate, or not at all.
struct ClosingQueue {
  double now = 0.0;
  std::size_t queued = 0;
  bool sends = true;
  std::vector<std::string> requests;

  ClosingLine Closing(bool withModemLines) {
    ClosingLine closing;
    closing.drained.queuedOutput = [this] { return queued; };
    closing.drained.behindTransmitter = withModemLines;
    closing.drained.now = [this] { return now; };
    closing.drained.sleep = [this](double seconds) {
      if (sends) {
        const auto sent = static_cast<std::size_t>(seconds * kLineBytesPerSecond + 0.5);
        queued -= std::min(queued, sent);
      }
      now += seconds;
    };
    closing.discardQueued = [this] {
      requests.push_back("discard");
      queued = 0;
    };
    closing.finishQueued = [this] { requests.push_back("finish"); };
    if (withModemLines) closing.dropDtr = [this] { requests.push_back("drop DTR"); };
    return closing;
  }
};

TEST(DrainForClose, DiscardsWhatTheBoundLeavesAndFinishesADrainedQueue) {
  struct Case {
    const char* name;
    bool sends;
    bool withModemLines;
    std::size_t expectedLeft;
    std::vector<std::string> expectedRequests;
  };
  const Case cases[] = {
      {"a queue that empties, behind a transmitter", true, true, 0, {"finish", "drop DTR"}},
      {"a queue that empties, no modem lines", true, false, 0, {"finish"}},
      {"a queue that never moves", false, true, 96, {"discard", "drop DTR"}},
  };
  for (const Case& c : cases) {
    ClosingQueue queue;
    queue.queued = 96;
    queue.sends = c.sends;
    EXPECT_EQ(DrainForClose(queue.Closing(c.withModemLines), false), c.expectedLeft) << c.name;
    EXPECT_EQ(queue.requests, c.expectedRequests) << c.name;
    // Never longer than the bytes' time on the wire and the margin.
    EXPECT_LE(queue.now, 96.0 / kLineBytesPerSecond + kTransmitterMarginSeconds + 1e-9) << c.name;
  }
}

TEST(DrainForClose, ALineWithoutAFinishStepOnlyDropsDtr) {
  ClosingQueue queue;
  ClosingLine closing = queue.Closing(true);
  closing.finishQueued = nullptr;
  EXPECT_EQ(DrainForClose(closing, true), 0u);
  EXPECT_EQ(queue.requests, std::vector<std::string>{"drop DTR"});
}

}  // namespace
}  // namespace velmorat
