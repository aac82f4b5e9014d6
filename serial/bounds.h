// Every bound on how long a run of the driver may wait, in one place, and
// what they add up to.
//
// Each wait is measured with a Deadline on the monotonic clock
// (base/clock.h):
//
//   wait                      bound                         where
//   exclusive use of the port kExclusiveUseWaitSeconds      the open
//   queueing a transmission   kSendBoundSeconds, in all     each transmission
//   the register's answer     kAnswerWindowSeconds          after each transmission
//   the close's drain         see DrainTransmitQueue        the close
//
// The worst case of a whole run: the port is held by another program for
// almost the lock wait (25 s); then each of the kMaxTransmissions
// transmissions takes almost its send bound to be queued (a send that does
// not finish in time ends the exchange at once) and is answered with a NAK
// just before its window ends (25 s + 25 s each); then the close drains
// whatever is still queued. The driver writes nothing but its frames, at
// most 128 bytes and a CR each, so at most 7 x 129 = 903 bytes wait at the
// close: under a second at 960 bytes per second, plus kDrainMarginSeconds.
// In all: 25 + 7 x (25 + 25) + 0.95 + 1 = about 377 seconds. A register that
// answers at once makes a run take the frame's own time on the wire (about
// 87 ms for an article line) and little else. An absent port takes one
// answer window: 25 seconds.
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

// Seconds after the latest transmission within which the register must
// accept; an answer exactly at the end is still inside.
inline constexpr double kAnswerWindowSeconds = 25.0;

// Transmissions of one frame: the first and one after each NAK. A NAK to
// the last one ends the exchange; every one of them is waited for, since
// the register may take any of them.
inline constexpr int kMaxTransmissions = 7;

// What a correct close owes the last byte after the output queue reads
// empty: the UART or the adapter behind the queue count may still hold the
// CR, and one character time more sends it while the last one leaves.
inline constexpr double kTransmitterMarginSeconds = 2.0 / kLineBytesPerSecond;

// Room, beyond the time the queued bytes take on the wire, that the close
// gives a line whose register has taken the frame, so that a UART running
// a little slow or a loaded machine never cuts the last frame.
inline constexpr double kDrainMarginSeconds = 1.0;

}  // namespace velmorat
