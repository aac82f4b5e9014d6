// A scripted serial line with a register behind it, on a clock of its own.
//
// The test owns a FakeWire: it scripts what the register sends and when,
// how it answers each transmission, when the device hangs up, how the
// transmit queue empties, and reads back what was written, what the line
// discarded before each transmission, and how often the program waited. Time moves only
// when the program waits (or a delivery is scripted to take time), so the
// 25-second rules of the exchange run at once. A program that spins instead
// of waiting is caught: the clock gives up after a great many readings and
// jumps far ahead, so the test fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/end_request.h"
#include "base/result.h"
#include "serial/bounds.h"
#include "serial/line.h"
#include "serial/line_drain.h"
#include "serial/port_claim.h"

namespace velmorat::testing {

// Bytes the driver delivers at `at` (marks included, as the driver writes
// them). Taking them makes `takeDelay` seconds pass, as if the program had
// been held up right then.
struct Arrival {
  double at = 0.0;
  std::string bytes;
  double takeDelay = 0.0;
};

struct FakeWire {
  static constexpr int kSpinLimit = 100'000;

  double now = 0.0;

  // Script.
  std::vector<Arrival> arrivals;     // in any order
  std::vector<std::string> answers;  // the register's answer to each transmission in turn
  double answerDelay = 0.5;          // seconds from a transmission to its answer
  std::optional<double> hangUpAt;
  // The line's wait tells the hang-up before the input that came with it,
  // as a driver may that sees both at once.
  bool hangUpBeforeInput = false;
  // From the second transmission on the line takes only this many bytes,
  // then finds no room until its bound passes or a signal asks the run to
  // end (a register that stopped reading in the middle of a resend).
  std::optional<std::size_t> resendTakesOnly;
  bool takesNoBytes = false;              // a line that never transmits
  double queueingDelay = 0.0;             // how long a transmission takes to be queued
  std::optional<std::uint64_t> overruns;  // the driver's count; nothing: not counted
  bool openFails = false;                 // the device is there and cannot be used
  // The device is not there (an adapter unplugged) until then: each open
  // before it fails in a way that may pass.
  double absentUntil = -1.0;
  // Another program holds the port until then: the open waits for it.
  double heldUntil = -1.0;
  int portTries = 0;
  // The program is stopped (SIGSTOP, Ctrl-Z) from the first wait that
  // starts at or after `stoppedFrom` until `stoppedUntil`: that wait ends
  // only then, whatever its bound.
  double stoppedFrom = -1.0;
  double stoppedUntil = -1.0;
  // When a signal asks the run to end (a wait then ends at once, as the
  // real line's waits do), or how to find out that one has.
  std::optional<double> endRequestAt;
  std::function<bool()> endRequested;
  // Where the signal of `endRequestAt` is noted, as a handler notes it, once
  // its time has come: the end request that the wire gives (RunEndRequest()).
  int endRequestSignal = 15;
  std::shared_ptr<std::atomic<int>> endNoted = std::make_shared<std::atomic<int>>(0);

  // The transmit queue. With `drains`, every byte written leaves at 960
  // bytes a second, one after the other; `hiddenInTransmitter` of the bytes
  // still to leave sit in a UART where the queue count does not show them.
  // Without it the count reads `queuedOutput` for ever (a line that does
  // not transmit, or 0 for one that cannot tell).
  bool drains = false;
  bool behindTransmitter = false;
  std::size_t hiddenInTransmitter = 0;
  std::size_t queuedOutput = 0;
  double wireFreeAt = 0.0;  // when the last byte written has left, with `drains`

  // Record.
  std::vector<std::string> devicesOpened;
  std::vector<std::string> writes;
  std::vector<double> writeTimes;
  int takes = 0;
  int awaits = 0;
  int sleeps = 0;
  int clockReadings = 0;
  std::string discarded;  // what the line dropped before transmissions
  bool released = false;
  double releasedAt = -1.0;  // when DTR dropped
  std::size_t untransmitted = 0;
  int queueLooks = 0;

  std::string Written() const {
    std::string all;
    for (const auto& write : writes) all += write;
    return all;
  }

  bool HungUp() const { return HangUpReached() && !ArrivalDue(); }
  bool HangUpReached() const { return hangUpAt && *hangUpAt <= now; }

  bool EndRequested() const {
    return (endRequestAt && *endRequestAt <= now) || (endRequested && endRequested());
  }

  // The end request of a run on this wire: its signal is noted whenever the
  // program has just waited or taken from the line past `endRequestAt`.
  velmorat::EndRequest RunEndRequest() const { return {std::nullopt, endNoted.get()}; }
  void NoteDueEndRequest() {
    if (endRequestAt && *endRequestAt <= now) endNoted->store(endRequestSignal);
  }

  // Nothing reaches the program from a device that has gone away.
  bool Deliverable(const Arrival& a) const { return !hangUpAt || a.at <= *hangUpAt; }

  bool ArrivalDue() const {
    return std::any_of(arrivals.begin(), arrivals.end(),
                       [this](const Arrival& a) { return a.at <= now && Deliverable(a); });
  }

  std::optional<double> NextEvent() const {
    std::optional<double> next = hangUpAt;
    if (endRequestAt && *endRequestAt > now && (!next || *endRequestAt < *next)) {
      next = endRequestAt;
    }
    for (const auto& a : arrivals) {
      if (Deliverable(a) && (!next || a.at < *next)) next = a.at;
    }
    return next;
  }

  // Lets time pass by `seconds`, or until the next arrival or hang-up.
  // Returns whether something happened within the bound.
  bool Pass(double seconds) {
    const std::optional<double> next = NextEvent();
    if (next && *next <= now + seconds) {
      now = std::max(now, *next);
      return true;
    }
    now += seconds;
    return false;
  }

  double ReadClock() {
    if (++clockReadings == kSpinLimit) {
      ADD_FAILURE() << "the clock was read " << kSpinLimit << " times: the program spins";
      now += 3600.0;
    }
    return now;
  }

  std::size_t QueueCount() {
    ++queueLooks;
    if (!drains) return queuedOutput;
    const double onWire = std::max(0.0, wireFreeAt - now) * kLineBytesPerSecond;
    const auto left = static_cast<std::size_t>(std::ceil(onWire - 1e-9));
    return left > hiddenInTransmitter ? left - hiddenInTransmitter : 0;
  }

  // Drops what has arrived by now, as the driver's flush does.
  void DiscardArrived() {
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    while (!arrivals.empty() && arrivals.front().at <= now && Deliverable(arrivals.front())) {
      discarded += arrivals.front().bytes;
      arrivals.erase(arrivals.begin());
    }
  }

  LineOpener Opener();
  std::function<double()> Clock() {
    return [this] { return ReadClock(); };
  }
  std::function<void(double)> Sleep() {
    return [this](double seconds) {
      ++sleeps;
      now += seconds;
      NoteDueEndRequest();
    };
  }
};

class FakeLine final : public SerialLine {
 public:
  explicit FakeLine(FakeWire& wire) : wire_(wire) {}

  LineInput TakeArrived() override {
    const NotingEndRequest noting{wire_};
    ++wire_.takes;
    LineInput input;
    double delay = 0.0;
    auto& arrivals = wire_.arrivals;
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    while (!arrivals.empty() && arrivals.front().at <= wire_.now &&
           wire_.Deliverable(arrivals.front())) {
      input.bytes += arrivals.front().bytes;
      delay += arrivals.front().takeDelay;
      arrivals.erase(arrivals.begin());
    }
    wire_.now += delay;
    input.hungUp = wire_.HungUp();
    return input;
  }

  LineEvent AwaitInput(double timeoutSeconds) override {
    const NotingEndRequest noting{wire_};
    ++wire_.awaits;
    if (wire_.now >= wire_.stoppedFrom && wire_.now < wire_.stoppedUntil) {
      wire_.now = wire_.stoppedUntil;
      return wire_.ArrivalDue() ? LineEvent::kReadable : LineEvent::kTimedOut;
    }
    if (wire_.hangUpBeforeInput && wire_.HangUpReached()) return LineEvent::kHungUp;
    if (wire_.ArrivalDue()) return LineEvent::kReadable;
    if (wire_.EndRequested()) return LineEvent::kEndRequested;
    if (wire_.HungUp()) return LineEvent::kHungUp;
    if (timeoutSeconds == kWaitForever && !wire_.NextEvent()) {
      ADD_FAILURE() << "the program waits for ever on a line with nothing to come";
      return LineEvent::kHungUp;
    }
    if (!wire_.Pass(timeoutSeconds)) return LineEvent::kTimedOut;
    if (wire_.hangUpBeforeInput && wire_.HangUpReached()) return LineEvent::kHungUp;
    if (wire_.ArrivalDue()) return LineEvent::kReadable;
    return wire_.EndRequested() ? LineEvent::kEndRequested : LineEvent::kHungUp;
  }

  LineOutput Transmit(std::string_view bytes, double boundSeconds) override {
    const NotingEndRequest noting{wire_};
    if (wire_.HungUp()) return {0, true};
    wire_.DiscardArrived();
    if (wire_.takesNoBytes) {
      wire_.now += boundSeconds;
      wire_.DiscardArrived();
      return {0, wire_.HungUp()};
    }
    // Whatever arrives while the transmission is being queued goes too.
    wire_.now += wire_.queueingDelay;
    wire_.DiscardArrived();
    if (wire_.HungUp()) return {0, true};
    if (wire_.resendTakesOnly && !wire_.writes.empty()) return Stall(bytes, boundSeconds);
    wire_.writes.emplace_back(bytes);
    wire_.writeTimes.push_back(wire_.now);
    wire_.wireFreeAt = std::max(wire_.wireFreeAt, wire_.now) +
                       static_cast<double>(bytes.size()) / kLineBytesPerSecond;
    const std::size_t transmission = wire_.writes.size() - 1;
    if (transmission < wire_.answers.size()) {
      wire_.arrivals.push_back({wire_.now + wire_.answerDelay, wire_.answers[transmission], 0.0});
    }
    return {bytes.size(), false};
  }

  std::optional<std::uint64_t> OverrunCount() override { return wire_.overruns; }

  // The real drain rule, on the wire's clock and queue.
  Result<Done> Release(bool answered) override {
    const NotingEndRequest noting{wire_};
    DrainedLine drained;
    drained.queuedOutput = [this] { return wire_.QueueCount(); };
    drained.behindTransmitter = wire_.behindTransmitter;
    drained.now = [this] { return wire_.now; };
    drained.sleep = [this](double seconds) {
      if (seconds > 0.0) wire_.now += seconds;
    };
    wire_.untransmitted = DrainTransmitQueue(drained, answered);
    wire_.released = true;
    wire_.releasedAt = wire_.now;
    return EveryByteLeft(wire_.untransmitted);
  }

 private:
  // A handover cut short: the first bytes reach the wire, the rest wait
  // for room that never comes. Bytes that arrive meanwhile are kept, as
  // they came after the last handover.
  LineOutput Stall(std::string_view bytes, double boundSeconds) {
    const std::size_t taken = std::min(*wire_.resendTakesOnly, bytes.size());
    wire_.writes.emplace_back(bytes.substr(0, taken));
    wire_.writeTimes.push_back(wire_.now);
    const double boundEnd = wire_.now + boundSeconds;
    if (wire_.endRequestAt && *wire_.endRequestAt >= wire_.now && *wire_.endRequestAt < boundEnd) {
      wire_.now = *wire_.endRequestAt;
      return {taken, false, true};
    }
    wire_.now = boundEnd;
    return {taken, wire_.HungUp()};
  }

  // Time passed within the call: a signal due meanwhile is noted as the
  // call returns.
  struct NotingEndRequest {
    FakeWire& wire;
    ~NotingEndRequest() { wire.NoteDueEndRequest(); }
  };

  FakeWire& wire_;
};

inline LineOpener FakeWire::Opener() {
  return [this](const std::string& device,
                const PortHeldNotice& held) -> Result<std::unique_ptr<SerialLine>> {
    devicesOpened.push_back(device);
    NoteDueEndRequest();
    if (now < absentUntil) {
      return Problem{failures::kDeviceUnavailable, device + ": No such file or directory", true};
    }
    if (openFails) return Problem{failures::kDeviceUnavailable, device + ": no such device"};
    // The system's wait for a port that another program holds, on this
    // wire's clock.
    ExclusiveUseWait exclusiveUse;
    exclusiveUse.end = Deadline::After(kExclusiveUseWaitSeconds, now);
    exclusiveUse.now = [this] { return now; };
    exclusiveUse.wait = [this](double seconds) { now += seconds; };
    exclusiveUse.held = held;
    const Result<double> waited =
        WaitForExclusiveUse(device, exclusiveUse, [this]() -> Result<bool> {
          ++portTries;
          return now >= heldUntil;
        });
    if (!waited) return waited.problem();
    return std::unique_ptr<SerialLine>(std::make_unique<FakeLine>(*this));
  };
}

}  // namespace velmorat::testing
