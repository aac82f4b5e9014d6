// The receive queue of 512 bytes and the two marks that a read reports.
#include "serial/receive_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmorat {
namespace {

// Values run from 0 to 250 and start over, none damaged. 251 does not divide 512, so a queue that
// dropped its oldest byte would show a different sequence: the byte at index 512, the first
// without room, has the value 10, while the one at index 0 is 0.
std::vector<ReceivedByte> Plain(std::size_t count) {
  std::vector<ReceivedByte> bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes.push_back({static_cast<unsigned char>(i % 251), false});
  return bytes;
}

// Reads until the queue is empty and no mark is left; failures as their
// codes, bytes as themselves.
struct Reads {
  std::vector<int> failures;
  std::vector<unsigned char> bytes;
};

Reads ReadAll(ReceiveSide side) {
  Reads reads;
  for (;;) {
    // TakeByte uses up the side it is given and hands back the one to go on with. The loop can end
    // because a failed read clears its mark; a mark that stayed set would be reported for ever.
    ReadOutcome outcome = TakeByte(std::move(side));
    side = std::move(outcome.side);
    if (!outcome.byte) {
      reads.failures.push_back(outcome.byte.problem().failure.code);
    } else if (*outcome.byte) {
      reads.bytes.push_back(**outcome.byte);
    } else {
      return reads;
    }
  }
}

TEST(ReceiveQueue, AByteBeyond512IsLostAndTheNextReadReportsIt) {
  const ReceiveSide side = Receive({}, Plain(kReceiveQueueSize + 1));
  ASSERT_EQ(side.queue.size(), kReceiveQueueSize);
  EXPECT_TRUE(side.overflow);
  const Reads reads = ReadAll(side);
  EXPECT_EQ(reads.failures, std::vector<int>{69});
  std::vector<unsigned char> first512;
  for (const auto& b : Plain(kReceiveQueueSize)) first512.push_back(b.value);
  EXPECT_EQ(reads.bytes, first512);
}

TEST(ReceiveQueue, ExactlyFullLosesNothing) {
  const ReceiveSide side = Receive({}, Plain(kReceiveQueueSize));
  EXPECT_FALSE(side.overflow);
  EXPECT_TRUE(ReadAll(side).failures.empty());
}

TEST(ReceiveQueue, MarksComeBeforeBytesAndTheLineErrorClearsBoth) {
  struct Case {
    const char* name;
    ReceiveSide side;
    std::vector<int> failures;
  };
  ReceiveSide fullThenDamaged = Receive({}, Plain(kReceiveQueueSize));
  // The queue is already full at 512, so the damaged byte finds no room, yet the reads must give
  // 57 alone and no 69.
  fullThenDamaged = Receive(std::move(fullThenDamaged), {{0x95, true}});
  const std::vector<Case> cases = {
      {"damaged byte", Receive({}, {{0x95, true}}), {57}},
      {"overrun without a byte", ReceiveOverrun({}), {57}},
      {"damaged byte into a full queue", fullThenDamaged, {57}},
      {"overflow, then a damaged byte",
       Receive(Receive({}, Plain(kReceiveQueueSize + 1)), {{0x80, true}}),
       {57}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.side).failures, c.failures) << c.name;
  }
}

TEST(ReceiveQueue, AFailedReadTakesNoByte) {
  // The damage sits on the second byte, but the first read fails for it; 0x95 itself is still
  // handed out in its place.
  const ReceiveSide side = Receive({}, {{0x41, false}, {0x95, true}, {0x42, false}});
  const Reads reads = ReadAll(side);
  EXPECT_EQ(reads.failures, std::vector<int>{57});
  EXPECT_EQ(reads.bytes, (std::vector<unsigned char>{0x41, 0x95, 0x42}));
}

}  // namespace
}  // namespace velmorat
