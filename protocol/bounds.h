// The register's bounds on an exchange, and what the bounds of a whole run
// add up to.
//
// Each wait is measured with a Deadline on the monotonic clock
// (base/clock.h). The line's own bounds (the exclusive use of the port, the
// queueing of a transmission, the close's drain) are serial/bounds.h's; the
// register adds how long it may take to answer and how often it may ask for
// a frame again:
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

#include "serial/bounds.h"

namespace velmorat {

// Seconds after the latest transmission within which the register must
// accept; an answer exactly at the end is still inside.
inline constexpr double kAnswerWindowSeconds = 25.0;

// Transmissions of one frame: the first and one after each NAK. A NAK to
// the last one ends the exchange; every one of them is waited for, since
// the register may take any of them.
inline constexpr int kMaxTransmissions = 7;

}  // namespace velmorat
