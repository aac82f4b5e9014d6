// The exchange with the register: one frame out, the register's one-byte
// answers in, the frame again on every NAK, until ESC accepts it, the sixth
// NAK, or 25 seconds without an accepted answer.
//
// Every step goes through the failure rule (base/failure.h): a failing
// open, send, test or read abandons its own step and the exchange goes on,
// so an absent port ends in a failed exchange once the window has passed.
// The exchange never spins: while nothing is waiting it blocks on the line,
// or sleeps when there is no line to watch, until a byte arrives or the
// window ends.
#pragma once

#include <functional>
#include <string>

#include "base/text_type.h"
#include "lifecycle/channels.h"
#include "lifecycle/clock.h"
#include "serial/line.h"
#include "serial/serial_channel.h"
#include "serial/system_line.h"

namespace velmorat {

inline constexpr unsigned char kAccept = 0x1B;     // ESC
inline constexpr unsigned char kSendAgain = 0x15;  // NAK

// Seconds after the latest transmission within which the register must
// accept; an answer exactly at the end is still inside.
inline constexpr double kAnswerWindowSeconds = 25.0;

// Resends that the exchange makes on NAK before it gives up.
inline constexpr int kMaxResends = 5;

// What the exchange saw, for a trace. Every callback is optional.
struct ExchangeObserver {
  // Each transmission as it went on the line (the frame and its CR);
  // `transmission` counts from 1.
  std::function<void(const Text& bytes, int transmission)> sent;
  // Each byte taken from the line.
  std::function<void(unsigned char byte)> received;
  // Each read that took no byte, with the failure that it met (a line
  // error, an overflow, or no line at all).
  std::function<void(const Failure& failure)> readFailed;
};

enum class ExchangeOutcome {
  kAccepted,
  kFailed,
  kPortNotServed,  // the port is neither 1 nor 2: nothing opened, nothing sent
};

struct ExchangeSetup {
  PortDevices devices;
  LineOpener openLine = [](const std::string& device) { return OpenSystemLine(device); };
  // The clock of the answer window, in seconds; it must never jump.
  std::function<double()> clock = MonotonicSeconds;
  // Waits with no line to watch (the port is absent or went away).
  std::function<void(double seconds)> sleep = SleepSeconds;
  ExchangeObserver observer;
};

// Opens the port as channel 1, sends `frame` and waits for the register to
// accept it. Channel 1 stays open in `channels`; the caller closes it with
// every other channel.
ExchangeOutcome ExchangeFrame(const Text& frame, int port, ChannelTable& channels,
                              const ExchangeSetup& setup);

}  // namespace velmorat
