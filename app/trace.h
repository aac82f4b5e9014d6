// The trace of a run, for the field: with VELMORAT_TRACE naming a file,
// every run appends what it did there, one timestamped line per event: the
// command line, the device opened or why not, every byte sent and
// received, each resend, the outcome and the exit status.
//
// Without a trace file nothing is written and nothing changes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/status_line.h"
#include "base/result.h"
#include "protocol/exchange.h"
#include "serial/line.h"

namespace velmorat {

// Where trace lines go; empty when tracing is off.
using TraceSink = std::function<void(std::string_view line)>;

// Lines appended to `path`, each prefixed with the local date and time (to
// the microsecond) and the process id, each written with one append so that
// runs tracing into the same file at once do not mix their lines. When the
// file cannot be opened: the problem, whose detail is the line that tells
// it, naming the file and the reason.
Result<TraceSink> AppendingTraceFile(const std::string& path);

// What the exchange tells besides its outcome, and to whom.
struct ExchangeWatch {
  TraceSink trace;  // empty: no trace
  // A line the caller must hear at once: traced, and on standard error.
  std::function<void(const std::string& line)> tellError;
  // The waiting line of a person at a terminal; empty: nobody watches.
  StatusLine status;
};

// The exchange for `port` as `watch` wants it told: every event traced (the
// device opened or why not, each byte sent and received, each resend, a
// failed read), a device that cannot be used told at once, and the wait
// shown on the waiting line. Why the register did not accept is the
// ending's to tell (app/ending.h). Every event is told to `inner` as well,
// when there is one.
class ExchangeTrace final : public ExchangeObserver {
 public:
  ExchangeTrace(int port, ExchangeWatch watch, ExchangeObserver* inner = nullptr);

  void Opened(const std::string& device, const LineFacts& facts) override;
  void OpenFailed(const Problem& problem, bool retrying) override;
  void OpenedLate(double afterSeconds) override;
  void Sent(const Text& bytes, int transmission) override;
  void Received(unsigned char byte) override;
  void ReadFailed(const Failure& failure) override;
  void Failed(NotAccepted why) override;
  bool WatchesTheWait() const override;
  void Waiting(double secondsLeft, int resends) override;
  void WaitingForDevice(double secondsLeft) override;
  void WaitingForHeldPort(double secondsLeft) override;

 private:
  int port_;
  ExchangeWatch watch_;
  ExchangeObserver* inner_;
};

// What the caller is told at once when the device of a port cannot be
// used: the port, then the device and the reason (`detail`, as the line's
// open gives it: the device, ": ", the reason, with a hint where the reason
// is the usual one).
std::string DeviceProblemLine(int port, const std::string& detail);

// Bytes as two-digit upper-case hex, `between` between each two (a blank
// for a person; nothing for the JSON report's frame).
std::string HexBytes(std::string_view bytes, std::string_view between = " ");

// A text quoted for a trace line: printable ASCII as it is, other bytes as
// \xHH.
std::string QuotedText(std::string_view text);

}  // namespace velmorat
