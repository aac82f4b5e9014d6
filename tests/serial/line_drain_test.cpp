// The close of a line after its drain, on a clock of the test's own: bytes
// that the bound leaves queued are thrown away and never waited for, a
// drained queue is finished, and DTR drops either way.
#include "serial/line_drain.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "serial/bounds.h"

namespace velmorat {
namespace {

// A queue that sends at the line's rate, or not at all.
struct FakeQueue {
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
    FakeQueue queue;
    queue.queued = 96;
    queue.sends = c.sends;
    EXPECT_EQ(DrainForClose(queue.Closing(c.withModemLines), false), c.expectedLeft) << c.name;
    EXPECT_EQ(queue.requests, c.expectedRequests) << c.name;
    // Never longer than the bytes' time on the wire and the margin.
    EXPECT_LE(queue.now, 96.0 / kLineBytesPerSecond + kTransmitterMarginSeconds + 1e-9) << c.name;
  }
}

TEST(DrainForClose, ALineWithoutAFinishStepOnlyDropsDtr) {
  FakeQueue queue;
  ClosingLine closing = queue.Closing(true);
  closing.finishQueued = nullptr;
  EXPECT_EQ(DrainForClose(closing, true), 0u);
  EXPECT_EQ(queue.requests, std::vector<std::string>{"drop DTR"});
}

}  // namespace
}  // namespace velmorat
