#include "serial/exchange.h"

#include <optional>

#include "base/failure.h"

namespace velmorat {

namespace {

// How far past the end of the window a wait goes, so that the window's test
// after the wait finds it over instead of waiting again for nothing.
constexpr double kBeyondWindowEnd = 0.001;

class Exchange {
 public:
  Exchange(const Text& frame, int port, ChannelTable& channels, const ExchangeSetup& setup)
      : frame_(frame), port_(port), channels_(channels), setup_(setup) {}

  // Each line is one step: a failing operation abandons only its own line.
  ExchangeOutcome Run() {
    Step([&] { OpenSerialChannel(channels_, port_, setup_.devices, setup_.openLine); });
    Step([&] { Send(); });
    Step([&] { t0_ = setup_.clock(); });
    tries_ = 0;
    for (;;) {
      bool tookOrSent = false;
      if (ConditionHolds([&] { return ByteWaiting(channels_); })) {
        tookOrSent = !Step([&] { lastByte_ = Read(); });
        if (lastByte_ == kAccept) break;
        if (lastByte_ == kSendAgain) {
          Step([&] { Send(); });
          Step([&] { t0_ = setup_.clock(); });
          Step([&] { tries_ = tries_ + 1; });
          tookOrSent = true;
        }
      }
      if (!tookOrSent) AwaitAnswerOrWindowEnd();
      if (ConditionHolds([&] { return WindowOver(); })) break;
    }
    // The clock is read again: an ESC taken after the window still fails.
    return ConditionHolds([&] { return WindowOver(); }) ? ExchangeOutcome::kFailed
                                                        : ExchangeOutcome::kAccepted;
  }

 private:
  void Send() {
    SendFrame(channels_, frame_);
    ++transmissions_;
    if (setup_.observer.sent) setup_.observer.sent(frame_ + '\r', transmissions_);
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

  bool WindowOver() const {
    return setup_.clock() - t0_ > kAnswerWindowSeconds || tries_ > kMaxResends;
  }

  // Stands for the rounds of the loop in which nothing is waiting: all they
  // can do is notice a byte or the end of the window, so the exchange waits
  // for either instead of going round. A line that hangs up meanwhile ends
  // the wait, since the rounds after it see failing tests, not idle ones.
  void AwaitAnswerOrWindowEnd() {
    const double left = t0_ + kAnswerWindowSeconds - setup_.clock();
    if (left < 0.0) return;
    if (AwaitAnswer(channels_, left + kBeyondWindowEnd) == AnswerWait::kNoLine) {
      setup_.sleep(left + kBeyondWindowEnd);
    }
  }

  const Text& frame_;
  const int port_;
  ChannelTable& channels_;
  const ExchangeSetup& setup_;
  double t0_ = 0.0;
  int tries_ = 0;
  std::optional<unsigned char> lastByte_;  // no byte yet: equals neither ESC nor NAK
  int transmissions_ = 0;
};

}  // namespace

ExchangeOutcome ExchangeFrame(const Text& frame, int port, ChannelTable& channels,
                              const ExchangeSetup& setup) {
  if (!IsServedPort(port)) return ExchangeOutcome::kPortNotServed;
  return Exchange(frame, port, channels, setup).Run();
}

}  // namespace velmorat
