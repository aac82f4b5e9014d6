// protocol/: the register's protocol on the serial line.
//
// What the folder offers: the register's two answers (ESC accepts, NAK asks
// for the frame again), the answer window after each transmission and the
// transmissions a frame may have, with what the bounds of a whole run add
// up to (bounds.h), and the exchange that sends a frame until the register
// accepts it, refuses the last transmission or the window ends, telling
// whoever watches what it sees (exchange.h).
//
// It stands on serial/, which moves the bytes, and base/. What it never
// does: build a frame (the caller's bytes go out with one CR), write the
// failure record or end the run: the caller does those with the outcome of
// the exchange.
#pragma once

#include "protocol/bounds.h"
#include "protocol/exchange.h"
