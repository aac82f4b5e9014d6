#include "serial/exchange.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace velmorat {

namespace {

// How far past the end of the window a wait goes, so that the window's test
// after the wait finds it over instead of waiting again for nothing.
constexpr double kBeyondWindowEnd = 0.001;

class Exchange {
 public:
  Exchange(const Text& frame, int port, ChannelTable& channels, const ExchangeSetup& setup)
      : frame_(frame),
        port_(port),
        channels_(channels),
        setup_(setup),
        window_(Deadline::After(kAnswerWindowSeconds, setup.clock())) {}

  // Each line is one step: a failing operation abandons only its own line.
  ExchangeOutcome Run() {
    Step([&] { OpenSerialChannel(channels_, port_, setup_.devices, setup_.openLine); });
    if (!Transmit()) return Failed(NotAccepted::kSendFailed);
    for (;;) {
      // Right after a transmission nothing can be waiting yet but an answer
      // that is still to come: the wait, which returns at once for a byte
      // already there, saves a look at an empty line.
      if (std::exchange(justSent_, false)) AwaitAnswerOrWindowEnd();
      bool tookOrSent = false;
      if (ConditionHolds([&] { return ByteWaiting(channels_); })) {
        tookOrSent = !Step([&] { lastByte_ = Read(); });
        if (lastByte_ == kAccept) break;
        if (lastByte_ == kSendAgain) {
          // The register refused the last transmission it may be sent.
          if (transmissions_ == kMaxTransmissions) return Failed(NotAccepted::kRefusedEveryTime);
          if (!Transmit()) return Failed(NotAccepted::kSendFailed);
          tookOrSent = true;
        }
      }
      if (!tookOrSent) AwaitAnswerOrWindowEnd();
      if (window_.ExceededAt(setup_.clock())) break;
    }
    // The clock is read again: an ESC taken after the window still fails.
    if (window_.ExceededAt(setup_.clock())) return Failed(NotAccepted::kWindowEnded);
    MarkFrameAccepted(channels_);
    return ExchangeOutcome::kAccepted;
  }

 private:
  ExchangeOutcome Failed(NotAccepted why) const {
    if (setup_.observer.notAccepted) setup_.observer.notAccepted(why);
    return ExchangeOutcome::kFailed;
  }

  // One transmission and the start of its answer window. False when the
  // transmission was started on the open line and could not be queued
  // whole: the exchange has failed then. With no line to send on (an absent
  // port, a line that went away before) the step is skipped and the window
  // runs as after a send.
  bool Transmit() {
    const std::optional<StepFailure> failure = Step([&] {
      SendFrame(channels_, frame_);
      if (setup_.observer.sent) setup_.observer.sent(frame_ + '\r', transmissions_ + 1);
    });
    ++transmissions_;
    justSent_ = !failure;
    window_ = Deadline::After(kAnswerWindowSeconds, setup_.clock());
    return !failure || failure->failure != failures::kDeviceIoError;
  }

  unsigned char Read() {
    try {
      const auto byte = static_cast<unsigned char>(ReadByte(channels_));
      if (setup_.observer.received) setup_.observer.received(byte);
      return byte;
    } catch (const RunFailure& failure) {
      if (setup_.observer.readFailed) setup_.observer.readFailed(failure.failure());
      throw;
    }
  }

  // Stands for the rounds of the loop in which nothing is waiting: all they
  // can do is notice a byte or the end of the window, so the exchange waits
  // for either instead of going round. A line that hangs up meanwhile ends
  // the wait, since the rounds after it see failing tests, not idle ones.
  void AwaitAnswerOrWindowEnd() {
    const double now = setup_.clock();
    if (window_.ExceededAt(now)) return;
    double left = window_.LeftAt(now) + kBeyondWindowEnd;
    if (setup_.observer.waiting) {
      setup_.observer.waiting(window_.LeftAt(now), transmissions_ - 1);
      left = std::min(left, kWaitingReportSeconds);
    }
    if (AwaitAnswer(channels_, left) == AnswerWait::kNoLine) setup_.sleep(left);
  }

  const Text& frame_;
  const int port_;
  ChannelTable& channels_;
  const ExchangeSetup& setup_;
  Deadline window_;
  std::optional<unsigned char> lastByte_;  // no byte yet: equals neither ESC nor NAK
  int transmissions_ = 0;
  bool justSent_ = false;
};

}  // namespace

ExchangeOutcome ExchangeFrame(const Text& frame, int port, ChannelTable& channels,
                              const ExchangeSetup& setup) {
  if (!IsServedPort(setup.devices, port)) return ExchangeOutcome::kPortNotServed;
  return Exchange(frame, port, channels, setup).Run();
}

}  // namespace velmorat
