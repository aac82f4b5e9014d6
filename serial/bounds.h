// Every bound on how long the serial line may wait, in one place.
//
// Each wait is measured with a Deadline on the monotonic clock
// (base/clock.h):
//
//   wait                      bound                         where
//   exclusive use of the port kExclusiveUseWaitSeconds      the open
//   queueing a transmission   kSendBoundSeconds, in all     each transmission
//   the close's drain         see DrainTransmitQueue        the close
//
// How long a peer may take to answer, how often it may be sent the same
// bytes, and what that makes of a whole run, is for the protocol spoken
// over the line to say.
#pragma once

namespace velmorat {

// The line takes 960 bytes a second at 9600 baud, 8N1.
inline constexpr double kLineBytesPerSecond = 960.0;

// How long, from the start of the open, to wait for another program that
// holds the port (another run of the driver, say) to give it up.
inline constexpr double kExclusiveUseWaitSeconds = 25.0;

// How long one transmission may take to be queued whole. A line that cannot
// take a frame in this time does not transmit at all (a register that
// reads nothing, a device stuck in flow control); waiting longer would only
// hold the till.
inline constexpr double kSendBoundSeconds = 25.0;

// What a correct close owes the last byte after the output queue reads
// empty: the UART or the adapter behind the queue count may still hold the
// CR, and one character time more sends it while the last one leaves.
inline constexpr double kTransmitterMarginSeconds = 2.0 / kLineBytesPerSecond;

// Room, beyond the time the queued bytes take on the wire, that the close
// gives a line whose peer has answered all that was sent, so that a UART running
// a little slow or a loaded machine never cuts the last frame.
inline constexpr double kDrainMarginSeconds = 1.0;

}  // namespace velmorat
