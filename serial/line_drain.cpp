/*
 * Waits for queued bytes to leave within a bound fixed at the start, then makes the close's last
 * requests in order. The count that DrainTransmitQueue returns lets DrainForClose choose between
 * discarding and finishing, and EveryByteLeft turns such a count into a result. The system and the
 * clock are reached through the given callbacks alone.
 */
#include "serial/line_drain.h"

#include <algorithm>
#include <string>

#include "base/clock.h"
#include "serial/bounds.h"

namespace velmorat {

namespace {

// The shortest look-again: a queue count that does not move (a UART held
// by a modem line that nobody watches) must not make the drain spin.
constexpr double kShortestLookSeconds = 1.0 / kLineBytesPerSecond;

double WireSeconds(std::size_t bytes) { return static_cast<double>(bytes) / kLineBytesPerSecond; }

}  // namespace

std::size_t DrainTransmitQueue(const DrainedLine& line, bool answered) {
  const double margin = line.behindTransmitter ? kTransmitterMarginSeconds : 0.0;
  std::size_t queued = line.queuedOutput();
  // Set once from the first count: 96 bytes at 960 per second give 0.1 s plus one margin, however
  // slowly the queue then moves.
  const double bound = WireSeconds(queued) + (answered ? kDrainMarginSeconds : margin);
  const Deadline end = Deadline::After(bound, line.now());
  const auto stopped = [&line] { return line.stopRequested && line.stopRequested(); };
  while (queued > 0) {
    const double left = end.LeftAt(line.now());
    if (left <= 0.0 || stopped()) return queued;
    line.sleep(std::min(left, std::max(WireSeconds(queued), kShortestLookSeconds)));
    queued = line.queuedOutput();
  }
  // Cut to what remains of the bound, so a slow drain shortens this pause.
  if (!stopped()) line.sleep(std::min(margin, end.LeftAt(line.now())));
  return 0;
}

std::size_t DrainForClose(const ClosingLine& line, bool answered) {
  const std::size_t left = DrainTransmitQueue(line.drained, answered);
  if (left > 0) {
    line.discardQueued();
  } else if (line.finishQueued) {
    line.finishQueued();
  }
  if (line.dropDtr) line.dropDtr();
  return left;
}

Result<Done> EveryByteLeft(std::size_t discarded) {
  if (discarded == 0) return Done{};
  return Problem{failures::kDeviceIoError,
                 std::to_string(discarded) + " bytes had not left the serial line at its close"};
}

}  // namespace velmorat
