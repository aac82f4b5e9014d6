// The exchange with the register: one frame out, the register's one-byte
// answers in, the frame again on every NAK, until ESC accepts it, a NAK to
// the last of kMaxTransmissions transmissions, or 25 seconds without an
// accepted answer.
//
// The window decides when the exchange stops waiting, not whether an answer
// counts: an answer that reached the line in time counts however late the
// driver looks (a run that was stopped, say). A signal that asks the run to
// end ends every wait at once; once a transmission has started, what the
// line holds is then judged as at the window's end, but nothing is sent
// again: an ESC accepts, anything else leaves the exchange failed. Before
// the first byte went out, the line is not looked at: what it holds may
// be another run's answer. A NAK decides under a signal as it decides
// without one: taken with transmissions left, it says the register did not
// take that transmission, and whatever follows it came before the resend
// and answers nothing; a signal that keeps the resend from being queued
// whole (before it starts or while it is handed over) fails the exchange
// without another look at the line.
//
// A line that hangs up after a transmission ends the wait at once: what it
// delivered before the hang-up is taken and judged first (an ESC among it
// accepts, a NAK with transmissions left fails, since its resend cannot go
// out), and with nothing that decides the exchange fails as the line hung
// up. An answer that the system dropped at the hang-up, before the driver
// could take it, cannot be seen: the register may have taken the command.
//
// An answer counts only for the transmission it follows: whatever was
// received before a transmission's CR was queued is discarded with it (see
// SendFrame), so a stray byte, or the rest of a burst that held a NAK,
// never passes for the answer to a frame that had not left. A transmission
// that was started on the open line and could not be queued whole (the
// line hung up, or took it not within its send bound) fails the exchange
// at once: nothing can be known of what the register saw.
//
// A device that is there and cannot be used (no terminal, settings
// refused, a permission that no one is about to give) ends the exchange at
// once, with nothing sent: waiting could not help. One that is not there
// is tried again within the window, and when it never comes the window
// passes with nothing to take and the exchange fails.
//
// Anything else that goes wrong is passed over and the exchange goes on, as
// the register's callers have always seen it: a failed test for a byte is followed by a read; and a
// read that takes no byte (a line error, an overflow) leaves the byte taken
// before it as the latest answer, so a failed read right after a NAK counts
// as one more NAK. The exchange never spins: while nothing is waiting it
// blocks on the line, or sleeps when there is no line to watch, until a
// byte arrives or the window ends.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/end_request.h"
#include "base/result.h"
#include "base/text_type.h"
#include "protocol/bounds.h"
#include "serial/line.h"
#include "serial/port_devices.h"
#include "serial/serial_channel.h"

namespace velmorat {

inline constexpr unsigned char kAccept = 0x1B;     // ESC
inline constexpr unsigned char kSendAgain = 0x15;  // NAK

// Why the register did not take the command.
enum class NotAccepted {
  kWindowEnded,       // no ESC within the window after the latest transmission
  kRefusedEveryTime,  // a NAK to the last transmission there may be
  kSendFailed,        // a transmission could not be queued whole
  kEndedBySignal,     // a signal asked the run to end before an accepted answer
  kNeverOpened,       // the device could not be opened within the window: nothing was sent
  kLineHungUp,        // the line hung up after a transmission, before an accepted answer
};

// How often the open of a device that is not there (a transient problem)
// is tried again within the window, so that an adapter plugged back in
// still takes the command.
inline constexpr double kOpenRetrySeconds = 0.5;

// How often a person watching the wait hears how long it has left.
inline constexpr double kWaitingReportSeconds = 1.0;

// What the exchange saw, for whoever watches it (a trace, a person at a
// terminal). Every event is told as it happens; one that nobody overrides
// is told to nobody.
class ExchangeObserver {
 public:
  ExchangeObserver() = default;
  ExchangeObserver(const ExchangeObserver&) = delete;
  ExchangeObserver& operator=(const ExchangeObserver&) = delete;
  virtual ~ExchangeObserver() = default;

  // The device: opened (with what its open found), or, once, why its first
  // open failed (`retrying`: the device is not there, and the open is
  // tried again within the window; otherwise the exchange ends at once),
  // and when an open tried again succeeded, `afterSeconds` into the window.
  virtual void Opened(const std::string& /*device*/, const LineFacts& /*facts*/) {}
  virtual void OpenFailed(const Problem& /*problem*/, bool /*retrying*/) {}
  virtual void OpenedLate(double /*afterSeconds*/) {}

  // The bytes: each transmission as it went on the line (the frame and its
  // CR; `transmission` counts from 1), each byte taken from the line, and
  // each read that took no byte, with the failure that it met (a line
  // error, an overflow, or no line at all).
  virtual void Sent(const Text& /*bytes*/, int /*transmission*/) {}
  virtual void Received(unsigned char /*byte*/) {}
  virtual void ReadFailed(const Failure& /*failure*/) {}

  // Once, when the exchange fails, with the reason.
  virtual void Failed(NotAccepted /*why*/) {}

  // Whether somebody watches the waits. Only then is a wait cut into
  // reports, about one every kWaitingReportSeconds: the seconds left of the
  // window and the resends so far while the answer is waited for, the
  // seconds left while a device that could not be opened is; otherwise
  // each wait lasts as long as it must, in one piece.
  virtual bool WatchesTheWait() const { return false; }
  virtual void Waiting(double /*secondsLeft*/, int /*resends*/) {}
  virtual void WaitingForDevice(double /*secondsLeft*/) {}
  // While the open waits for a port that another program holds, from the
  // first try on and about once a second: the seconds the open still waits.
  virtual void WaitingForHeldPort(double /*secondsLeft*/) {}
};

enum class ExchangeOutcome {
  kAccepted,
  kFailed,
  kPortNotServed,  // the port has no device: nothing opened, nothing sent
};

struct ExchangeResult {
  ExchangeOutcome outcome = ExchangeOutcome::kFailed;
  std::optional<NotAccepted> whyNot;  // set exactly when the exchange failed
  bool lineOpened = false;            // the device was opened: the frame may have gone out
  // The signal that asked the run to end while the exchange ran, 0: none
  // did. Set with kEndedBySignal, and with an ESC that was waiting when the
  // signal came: the run's ending takes it from here.
  std::optional<int> endSignal = std::nullopt;
  // The open met a problem that no more waiting could help (a device that
  // is there and cannot be used, or a port held elsewhere for the open's
  // whole wait), told to the observer: the exchange ended on it, with
  // kNeverOpened.
  bool deviceUnusable = false;

  friend bool operator==(const ExchangeResult&, const ExchangeResult&) = default;
};

// What the exchange runs on: the ports' devices, the line they open to, the
// clock, and what asks it to end. The program fills in the system's devices
// and line; tests fill in a scripted line and clock.
struct ExchangeSetup {
  PortDevices devices;
  // Without an opener every port counts as absent.
  LineOpener openLine = [](const std::string& device) -> Result<std::unique_ptr<SerialLine>> {
    return Problem{failures::kDeviceUnavailable, device + ": no serial lines on this system"};
  };
  // The clock of the answer window, in seconds; it must never jump. It is
  // fixed here, when the exchange is set up, so that nothing of the time of
  // day can reach the window.
  std::function<double()> clock = MonotonicSeconds;
  // What asks the exchange to end: every wait ends at once for it, and the
  // exchange ends as told above. Default: nothing ever does.
  EndRequest endRequest;
  // Waits with no line to watch (the port is absent or went away); it must
  // end early when the end is requested. Empty: the system's wait, which
  // watches `endRequest`.
  std::function<void(double seconds)> sleep;
};

// Opens `channel` on the device of `port`, sends `frame` and waits for the
// register to accept it, telling `observer` what it sees. The channel stays
// open: the caller closes it when the run ends, after everything that must
// not wait for the drain.
ExchangeResult ExchangeFrame(const Text& frame, int port, SerialChannel& channel,
                             const ExchangeSetup& setup, ExchangeObserver& observer);

// Opens `channel` on the device of `port` exactly as ExchangeFrame does
// before its first byte (the waits, the tries again within the window, a
// signal that ends them) and sends nothing. Nothing when the line is open
// and a frame could go out now; otherwise how the exchange would have ended
// without sending (kPortNotServed, or kFailed with kNeverOpened or
// kEndedBySignal).
std::optional<ExchangeResult> OpenLineOfPort(int port, SerialChannel& channel,
                                             const ExchangeSetup& setup,
                                             ExchangeObserver& observer);

// As above, watched by nobody.
ExchangeResult ExchangeFrame(const Text& frame, int port, SerialChannel& channel,
                             const ExchangeSetup& setup);

}  // namespace velmorat
