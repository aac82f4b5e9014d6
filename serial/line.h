// The serial line as the channel sees it: the only view of the operating
// system that the serial channel has.
//
// A line moves bytes and nothing else. It hands over what the driver has
// received (marks of damaged bytes included, see serial/line_marks.h), waits
// for input against a time bound, queues a transmission within a bound, and
// says so when the device has gone away ("hung up"): unplugged, or the other
// end of a pseudo-terminal closed. A hung-up line stays hung up; every later
// call reports it at once.
//
// Every wait of a line has a bound given by its caller, so that no call can
// hold the run longer than the caller allows, and no call returns early
// without a reason, so that a caller that waits in a loop never spins. The
// request that the run end (base/end_request.h), which a system line is
// opened with, is such a reason: every wait ends at once for it, and says
// so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velmorat {

// A bound that never passes.
inline constexpr double kWaitForever = std::numeric_limits<double>::infinity();

// What arrived since the last look, as the driver delivers it.
struct LineInput {
  std::string bytes;
  bool hungUp = false;
};

// What a wait of the line saw. None of these is a failure of the line:
// the caller decides what a timeout, a hang-up or an end request means.
enum class LineEvent {
  kReadable,  // input can be taken (or the next take will tell a hang-up)
  kTimedOut,  // the bound passed with nothing to take
  kHungUp,
  kEndRequested,  // the run was asked to end (a signal) before anything came
};

// How far a handover got, and what stopped it short: not a failure of its
// own either, since bytes taken before a hang-up may already be on the
// wire; the channel turns a short handover into its failure.
struct LineOutput {
  std::size_t written = 0;  // bytes the driver took, from the front
  bool hungUp = false;
  bool endRequested = false;  // the run was asked to end while the line took nothing
};

// What the open of a network port found, for the wiring check: the line
// is handed over only once these hold, so they are facts, not hopes.
struct NetworkLineFacts {
  std::string connectedTo;     // the resolved address and port: "127.0.0.1:3333", "[::1]:3333"
  bool rfc2217 = false;        // false: raw TCP, the serial line as the server sets it
  double settleSeconds = 0.0;  // raw TCP: how long the connection stayed open unasked
  // RFC 2217: what the server confirmed of the line's settings, in its
  // order ("9600 baud", "no flow control"); DTR and RTS are asked and not
  // confirmed.
  std::vector<std::string> confirmed;
  bool purged = false;  // RFC 2217: the server purged both buffers: the session is ready

  friend bool operator==(const NetworkLineFacts&, const NetworkLineFacts&) = default;
};

// What the open of a line found, for the trace of a run.
struct LineFacts {
  double exclusiveUseWaitSeconds = 0.0;  // how long another program held the port
  std::string settings;                  // as the driver reports them back; empty: not told
  // For the wiring check (--check); a line that cannot tell leaves them
  // unset. The open refuses settings that do not hold, so a line that
  // reads them back at all found 9600 8N1 without flow control.
  bool settingsReadBack = false;
  std::optional<bool> modemLines;  // whether the device has modem-control lines
  std::optional<bool> dtrOn;       // the modem-control lines as the device reports them
  std::optional<bool> rtsOn;
  std::optional<NetworkLineFacts> network;  // unset: a local device
};

class SerialLine {
 public:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  // A line dropped without Release() is closed at once, without draining.
  virtual ~SerialLine() = default;

  // Everything received and not yet taken; never waits.
  virtual LineInput TakeArrived() = 0;

  // Waits until input can be taken, the line hangs up, or `timeoutSeconds`
  // pass (kWaitForever: no bound).
  virtual LineEvent AwaitInput(double timeoutSeconds) = 0;

  // Hands `bytes` to the driver in order as one transmission, waiting for
  // room as needed, for at most `boundSeconds` in all. Right before each
  // handover it discards whatever the driver has received and not yet
  // handed over: a byte that came before the last byte of a transmission
  // was queued cannot be the register's answer to it. Bytes that come after
  // the last handover are kept, however soon: a register on a
  // pseudo-terminal answers within microseconds.
  virtual LineOutput Transmit(std::string_view bytes, double boundSeconds) = 0;

  // The driver's running count of received bytes lost to overruns, which it
  // cannot mark in the data; nothing when the driver does not count them.
  virtual std::optional<std::uint64_t> OverrunCount() = 0;

  // What the open found; a line that cannot tell says nothing.
  virtual LineFacts Facts() const { return {}; }

  // Waits for the queued bytes to leave the line by the drain rule
  // (serial/line_drain.h; `answered`: the peer has answered all that was
  // sent), drops DTR, gives up the exclusive use and closes the device.
  // 57 naming the bytes that had not left when the bound passed (they are
  // discarded). Every later call finds the line hung up.
  virtual Result<Done> Release(bool answered) = 0;
};

// Told, while an open waits for a port that another program holds, on every
// try that finds it still held: the seconds that the open still waits.
using PortHeldNotice = std::function<void(double secondsLeft)>;

// Opens the device at a path as a line with the register's settings, or
// gives back 68 "Device unavailable" (the device and why) having sent
// nothing and kept nothing open. The problem is transient where waiting
// may help (the device is not there yet, or its permissions are still
// being set up); a device that is there and cannot serve as the register's
// line stays so. A port that another program holds is waited for within
// the open itself, which may tell so through the notice it is given; an
// opener made from a function of the device alone tells nothing.
class LineOpener {
 public:
  using Opened = Result<std::unique_ptr<SerialLine>>;
  using Open = std::function<Opened(const std::string& device, const PortHeldNotice& held)>;

  LineOpener() = default;
  template <typename F>
  requires std::is_invocable_r_v<Opened, F, const std::string&, const PortHeldNotice&> LineOpener(
      F open)
      : open_(std::move(open)) {}  // NOLINT: implicit on purpose
  template <typename F>
  requires(std::is_invocable_r_v<Opened, F, const std::string&> &&
           !std::is_invocable_r_v<Opened, F, const std::string&, const PortHeldNotice&>)
      LineOpener(F open)  // NOLINT: implicit on purpose
      : open_([open = std::move(open)](const std::string& device, const PortHeldNotice&) {
          return open(device);
        }) {}

  Opened operator()(const std::string& device, const PortHeldNotice& held = {}) const {
    return open_(device, held);
  }

 private:
  Open open_;
};

}  // namespace velmorat
