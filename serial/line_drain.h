// The close's wait for the transmit queue, the same on every system: the
// queued bytes get the time they need, bounded, and a real port's UART the
// time to send what it still holds, so that DTR drops behind the last CR.
#pragma once

#include <cstddef>
#include <functional>

namespace velmorat {

// Waits until `queuedOutput` reports an empty queue, or `drainSeconds`
// pass; then, for a port with a UART behind it (`settleTransmitter`), up to
// 150 ms more within the same bound. Returns the bytes still queued when
// the bound passed, 0 when the queue emptied.
std::size_t DrainTransmitQueue(double drainSeconds, bool settleTransmitter,
                               const std::function<std::size_t()>& queuedOutput);

}  // namespace velmorat
