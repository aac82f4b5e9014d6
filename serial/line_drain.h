// The close's wait for the transmit queue, and what the close does after
// it, the same on every system: it waits only for what may still be on the
// wire, so that neither the close nor DTR dropping cuts a frame or its CR,
// and a line that does not transmit holds the run no longer than its queued
// bytes would take.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace velmorat {

// What the drain needs of a line and of the clock it runs on.
struct DrainedLine {
  // Bytes the system still holds for the line.
  std::function<std::size_t()> queuedOutput;
  // A UART or an adapter sits behind the queue count, holding bytes that
  // the count no longer shows (a real port: it has modem lines). A
  // pseudo-terminal has none, and its bytes outlive the close anyway.
  bool behindTransmitter = false;
  std::function<double()> now;
  std::function<void(double seconds)> sleep;
  // The run was asked to end (a signal): the drain waits no more, and what
  // is still queued counts as left; empty: never.
  std::function<bool()> stopRequested;
};

// Waits until the queue reads empty, then, behind a transmitter, two
// character times more (kTransmitterMarginSeconds).
//
// With `answered` (the peer has answered all that was sent, so it has
// received it and nothing queued is owed to it) the wait is bounded by the time the queued bytes
// take at 960 bytes per second plus kDrainMarginSeconds. Otherwise (no answer to the last bytes, a
// stalled send) the bytes may never leave, and the bound is their time on the wire
// plus the transmitter's margin alone.
//
// Looks at the queue only as often as the bytes it holds take to leave.
// Returns the bytes still queued when the bound passed, 0 when the queue
// emptied.
std::size_t DrainTransmitQueue(const DrainedLine& line, bool answered);

// What the close does to a line that is still there, once its queue is
// drained: the system's own requests.
struct ClosingLine {
  DrainedLine drained;
  // Throws away bytes still queued: they would otherwise hold the close
  // for as long as the line takes to send them.
  std::function<void()> discardQueued;
  // Waits for what the system buffers beyond the queue; may be empty.
  std::function<void()> finishQueued;
  // Drops DTR, so that the register takes the line for closed; empty for
  // a line without modem lines.
  std::function<void()> dropDtr;
};

// Drains the transmit queue as DrainTransmitQueue does; bytes left after
// the bound are discarded, otherwise the rest is finished; then DTR drops.
// Returns the bytes discarded.
std::size_t DrainForClose(const ClosingLine& line, bool answered);

// What a line's release gives for the bytes its close discarded: 57
// "Device I/O error" naming how many, when any were.
Result<Done> EveryByteLeft(std::size_t discarded);

}  // namespace velmorat
