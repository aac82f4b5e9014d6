// The register behind the line, without the line itself: it takes the bytes
// the driver sent, at the pace of the wire when it has one, reads each
// transmission once it has arrived whole, reports it and schedules its
// answer. It runs on the instants its caller gives it, so that the pace can
// be checked on a clock of the test's own.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/answer_script.h"
#include "tools/sim/options.h"
#include "tools/sim/tally.h"

namespace velmorat::sim {

using Instant = std::chrono::steady_clock::time_point;

// One byte on an 8N1 wire is ten bits: start, eight data bits, stop. Rounded
// up, so that a paced line is never faster than the real one; zero for a
// line without a pace.
std::chrono::nanoseconds ByteTime(std::optional<long> baud);

// A transmission as it arrived, and what the script answers it.
struct Arrived {
  int number = 0;  // from 1
  std::string bytes;
  bool whole = false;  // a frame that checks out
  Answer answer;
  Instant at;  // when its last byte arrived
};

struct Due {
  std::vector<std::string> lines;  // journal or JSON lines, oldest first
  std::vector<Arrived> arrived;    // the transmissions those lines tell of
  std::string answers;             // answer bytes to write now, in order
  // For each byte of `answers`, the number of the transmission it answers.
  std::vector<int> answering;
  // A break goes on the line right before answers[i] for each i here, in
  // order (i == answers.size() for a break behind the last byte).
  std::vector<std::size_t> breaksBefore;
};

class SimulatedRegister {
 public:
  explicit SimulatedRegister(const SimOptions& options);

  // Bytes read from the line at `now`. On a paced wire each one arrives a
  // byte time after the one before it, and not before it was seen.
  void Take(std::string_view bytes, Instant now);

  // What has come due by `now`: the reports of the transmissions that have
  // arrived whole, and the answers that have reached the driver's end.
  Due Advance(Instant now);

  // When Advance has something to do next; nothing while it waits for bytes.
  std::optional<Instant> NextEvent() const;

  // --count transmissions have been read; the line need not be read again.
  bool Done() const;
  // ... and every answer has gone out.
  bool Finished() const { return Done() && answers_.empty(); }

  std::string Summary() const;

  // The bytes that arrived after the last transmission's end.
  const std::string& Waiting() const { return waiting_; }

 private:
  struct Arrival {
    Instant at;
    std::string transmission;
  };
  struct PendingAnswer {
    Instant at;
    std::string bytes;  // one answer byte, or a burst
    bool lineBreak = false;
    int number = 0;  // of the transmission it answers
  };

  void Read(const std::string& transmission, Instant arrived, Due& due);

  const SimOptions& options_;
  std::chrono::nanoseconds byteTime_;
  std::string waiting_;     // bytes of a transmission whose end has not come
  Instant inboundFree_{};   // when the wire from the driver is free again
  Instant outboundFree_{};  // when the wire to the driver is free again
  std::deque<Arrival> arrivals_;
  std::deque<PendingAnswer> answers_;
  ScriptPosition position_;
  Tally tally_;
};

}  // namespace velmorat::sim
