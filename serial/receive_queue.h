// The receive side of the serial channel: the 512 bytes that wait to be
// read, and the two marks the line leaves for the next read.
//
// The register's bytes arrive whenever it sends them; they wait here, oldest
// first, until the program takes them one at a time. A damaged byte sets the
// line-error mark; a byte that finds the queue full is lost and sets the
// overflow mark. The next read reports a set mark instead of a byte, so the
// program learns that what it reads may not be what the register sent.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "base/result.h"
#include "serial/line_marks.h"

namespace velmorat {

inline constexpr std::size_t kReceiveQueueSize = 512;

struct ReceiveSide {
  std::deque<unsigned char> queue;  // oldest first, at most kReceiveQueueSize
  bool lineError = false;
  bool overflow = false;
};

// The side after `bytes` arrived from the line.
ReceiveSide Receive(ReceiveSide side, const std::vector<ReceivedByte>& bytes);

// The side after the driver reported lost bytes (an overrun) that it could
// not mark in the data.
ReceiveSide ReceiveOverrun(ReceiveSide side);

// What one read of a byte came to: the side after it, and the oldest byte
// (nothing when the queue is empty and no mark is set) or the failure of a
// set mark.
struct ReadOutcome {
  ReceiveSide side;
  Result<std::optional<unsigned char>> byte;
};

// A set line-error mark fails with 57 and clears both marks; else a set
// overflow mark fails with 69 and clears it; neither takes a byte.
ReadOutcome TakeByte(ReceiveSide side);

}  // namespace velmorat
