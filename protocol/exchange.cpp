#include "protocol/exchange.h"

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
  Exchange(const Text& frame, int port, SerialChannel& channel, const ExchangeSetup& setup,
           ExchangeObserver& observer)
      : frame_(frame),
        port_(port),
        channel_(channel),
        setup_(setup),
        observer_(observer),
        window_(Deadline::After(kAnswerWindowSeconds, setup.clock())) {}

  // Nothing once the line is open and the first byte may go out.
  std::optional<ExchangeResult> OpenTheLine() {
    // A device that cannot be used leaves the channel without a line: the
    // window then passes with nothing to take (the opener told why).
    const Result<Done> opened = Open();
    lineOpened_ = opened.ok();
    if (EndSignal()) return EndedBySignal();
    if (!lineOpened_) return WaitForTheDevice(opened.problem());
    return std::nullopt;
  }

  ExchangeResult Run() {
    if (auto decided = OpenTheLine()) return *decided;
    if (!Transmit()) return EndSignal() ? EndedBySignal() : Failed(NotAccepted::kSendFailed);
    for (;;) {
      // Right after a transmission nothing can be waiting yet but an answer
      // that is still to come: the wait, which returns at once for a byte
      // already there, saves a look at an empty line.
      if (std::exchange(justSent_, false)) AwaitAnswerOrWindowEnd();
      if (EndSignal()) return EndedBySignal();
      bool tookOrSent = false;
      // A test that fails (no line, or one that hung up) is followed by a
      // read all the same, which then takes nothing.
      const Result<bool> waiting = channel_.ByteWaiting();
      // The line gave up all it delivered before it hung up, and none of
      // it decided: nothing more can come.
      if (!waiting && channel_.LineHungUp()) return Failed(NotAccepted::kLineHungUp);
      if (!waiting || *waiting) {
        tookOrSent = Read();
        const AnswerAction action = ActOnLatestAnswer();
        if (action.decided) return *action.decided;
        tookOrSent = tookOrSent || action.resent;
      }
      if (!tookOrSent) AwaitAnswerOrWindowEnd();
      if (EndSignal()) return EndedBySignal();
      if (window_.ExceededAt(setup_.clock())) {
        if (auto decided = DecideAtTheWindowsEnd()) return *decided;
      }
    }
  }

 private:
  Result<Done> Open() {
    const std::string& device = *setup_.devices.Find(port_);
    // The open may wait for a port that another program holds; whoever
    // watches hears so about once a second, from the first try on.
    std::optional<double> lastToldLeft;
    const PortHeldNotice held = [this, &lastToldLeft](double secondsLeft) {
      if (!observer_.WatchesTheWait()) return;
      if (lastToldLeft && *lastToldLeft - secondsLeft < kWaitingReportSeconds) return;
      lastToldLeft = secondsLeft;
      observer_.WaitingForHeldPort(secondsLeft);
    };
    Result<Done> opened = channel_.Open(device, setup_.openLine, held);
    if (opened) observer_.Opened(device, channel_.Facts());
    return opened;
  }

  struct AnswerAction {
    std::optional<ExchangeResult> decided;
    bool resent = false;
  };

  ExchangeResult Accepted() {
    // The register answered the last transmission: nothing queued is owed.
    channel_.MarkAnswered();
    return ExchangeResult{ExchangeOutcome::kAccepted, std::nullopt, lineOpened_, EndSignal()};
  }

  // ESC accepts; NAK gets the frame again, unless it answered the last
  // transmission there may be. A NAK with transmissions left has decided
  // that the register did not take the frame: from then on only the resend
  // can be accepted, so a signal or a hang-up that keeps it from going out
  // whole fails the exchange, whatever the line holds behind the NAK.
  AnswerAction ActOnLatestAnswer() {
    if (lastByte_ == kAccept) return {Accepted(), false};
    if (lastByte_ != kSendAgain) return {};
    if (transmissions_ == kMaxTransmissions) return {Failed(NotAccepted::kRefusedEveryTime), false};
    if (EndSignal()) return {EndedBySignalWithTheResendOwed(), false};
    if (channel_.LineHungUp()) return {Failed(NotAccepted::kLineHungUp), false};
    if (!Transmit()) {
      return {EndSignal() ? EndedBySignalWithTheResendOwed() : Failed(NotAccepted::kSendFailed),
              false};
    }
    return {std::nullopt, true};
  }

  std::optional<int> EndSignal() const { return setup_.endRequest.Signal(); }

  void Sleep(double seconds) const {
    if (setup_.sleep) {
      setup_.sleep(seconds);
    } else {
      WaitUnlessEndRequested(setup_.endRequest, seconds);
    }
  }

  // The device could not be opened. A problem that may pass (a device that
  // is not there) is tried again every kOpenRetrySeconds within the window,
  // so that an adapter plugged back in still takes the command; any other
  // (a device that is there and cannot be used) will not pass by itself,
  // and ends the exchange at once. Nothing when a later open succeeded: the
  // frame goes out then, with a window of its own.
  std::optional<ExchangeResult> WaitForTheDevice(const Problem& problem) {
    observer_.OpenFailed(problem, problem.transient);
    if (!problem.transient) return DeviceUnusable();
    const Deadline window = window_;
    const double started = setup_.clock();
    for (;;) {
      const double now = setup_.clock();
      if (window.ExceededAt(now)) return Failed(NotAccepted::kNeverOpened);
      double pause = std::min(window.LeftAt(now) + kBeyondWindowEnd, kOpenRetrySeconds);
      if (observer_.WatchesTheWait()) {
        observer_.WaitingForDevice(window.LeftAt(now));
        pause = std::min(pause, kWaitingReportSeconds);
      }
      Sleep(pause);
      if (EndSignal()) return EndedBySignal();
      if (window.ExceededAt(setup_.clock())) continue;
      const Result<Done> again = Open();
      if (again) {
        lineOpened_ = true;
        observer_.OpenedLate(setup_.clock() - started);
        return std::nullopt;
      }
      if (!again.problem().transient) {
        // The device is there now, and unusable: trying again changes nothing.
        observer_.OpenFailed(again.problem(), false);
        return DeviceUnusable();
      }
    }
  }

  // A signal asked the run to end. Once a transmission has started, the
  // register may have answered it: what the line holds now is judged as
  // at the window's end, but nothing is sent again, so the first ESC or
  // NAK among it decides between accepted and failed. Before that, the line
  // is not looked at: what it holds would be another run's answer.
  ExchangeResult EndedBySignal() {
    if (channel_.TransmissionStarted()) {
      const Result<bool> waiting = channel_.ByteWaiting();
      while (waiting && *waiting && !channel_.receiveSide().queue.empty()) {
        if (!Read()) continue;
        if (lastByte_ == kAccept) return Accepted();
        if (lastByte_ == kSendAgain) break;
      }
    }
    return EndedBySignalWithTheResendOwed();
  }

  // A signal asked the run to end where nothing on the line can accept:
  // the latest transmission was refused and its resend was not queued
  // whole.
  ExchangeResult EndedBySignalWithTheResendOwed() {
    ExchangeResult ended = Failed(NotAccepted::kEndedBySignal);
    ended.endSignal = EndSignal();
    return ended;
  }

  // The window decides when the exchange stops waiting, not whether an
  // answer counts: a run held up (stopped, or slow to be scheduled) may
  // find the register's answer already waiting when it looks again. What
  // the line holds now is taken in and each byte judged as inside the
  // window; only what arrived by this look counts, so a register that
  // keeps sending cannot hold the run. Nothing when a NAK among them got
  // its resend: a new window runs.
  std::optional<ExchangeResult> DecideAtTheWindowsEnd() {
    const Result<bool> waiting = channel_.ByteWaiting();
    while (waiting && *waiting && !channel_.receiveSide().queue.empty()) {
      Read();
      const AnswerAction action = ActOnLatestAnswer();
      if (action.decided) return action.decided;
      if (action.resent) return std::nullopt;
    }
    return Failed(NotAccepted::kWindowEnded);
  }

  ExchangeResult DeviceUnusable() const {
    ExchangeResult failed = Failed(NotAccepted::kNeverOpened);
    failed.deviceUnusable = true;
    return failed;
  }

  ExchangeResult Failed(NotAccepted why) const {
    observer_.Failed(why);
    return ExchangeResult{ExchangeOutcome::kFailed, why, lineOpened_};
  }

  // One transmission and the start of its answer window. False when the
  // transmission was started on the open line and could not be queued
  // whole: the exchange has failed then. With no line to send on (an absent
  // port, a line that went away before) nothing is sent and the window runs
  // as after a send.
  bool Transmit() {
    const Result<Done> sent = channel_.SendFrame(frame_);
    if (sent) observer_.Sent(frame_ + '\r', transmissions_ + 1);
    ++transmissions_;
    justSent_ = sent.ok();
    window_ = Deadline::After(kAnswerWindowSeconds, setup_.clock());
    return sent || sent.problem().failure != failures::kDeviceIoError;
  }

  // Takes the oldest waiting byte as the latest answer. A read that takes
  // nothing leaves the latest answer as it was; false then.
  bool Read() {
    const Result<unsigned char> byte = channel_.ReadByte();
    if (!byte) {
      observer_.ReadFailed(byte.problem().failure);
      return false;
    }
    observer_.Received(*byte);
    lastByte_ = *byte;
    return true;
  }

  // Stands for the rounds of the loop in which nothing is waiting: all they
  // can do is notice a byte or the end of the window, so the exchange waits
  // for either instead of going round. A line that hangs up meanwhile ends
  // the wait, since the rounds after it see failing tests, not idle ones.
  void AwaitAnswerOrWindowEnd() {
    const double now = setup_.clock();
    if (window_.ExceededAt(now)) return;
    double left = window_.LeftAt(now) + kBeyondWindowEnd;
    if (observer_.WatchesTheWait()) {
      observer_.Waiting(window_.LeftAt(now), transmissions_ - 1);
      left = std::min(left, kWaitingReportSeconds);
    }
    if (channel_.AwaitAnswer(left) == AnswerWait::kNoLine && !EndSignal() &&
        !channel_.LineHungUp()) {
      Sleep(left);
    }
  }

  const Text& frame_;
  const int port_;
  SerialChannel& channel_;
  const ExchangeSetup& setup_;
  ExchangeObserver& observer_;
  Deadline window_;
  std::optional<unsigned char> lastByte_;  // no byte yet: equals neither ESC nor NAK
  int transmissions_ = 0;
  bool lineOpened_ = false;
  bool justSent_ = false;
};

}  // namespace

ExchangeResult ExchangeFrame(const Text& frame, int port, SerialChannel& channel,
                             const ExchangeSetup& setup, ExchangeObserver& observer) {
  if (!IsServedPort(setup.devices, port)) {
    return ExchangeResult{ExchangeOutcome::kPortNotServed, std::nullopt};
  }
  return Exchange(frame, port, channel, setup, observer).Run();
}

std::optional<ExchangeResult> OpenLineOfPort(int port, SerialChannel& channel,
                                             const ExchangeSetup& setup,
                                             ExchangeObserver& observer) {
  if (!IsServedPort(setup.devices, port)) {
    return ExchangeResult{ExchangeOutcome::kPortNotServed, std::nullopt};
  }
  const Text nothingToSend;
  return Exchange(nothingToSend, port, channel, setup, observer).OpenTheLine();
}

ExchangeResult ExchangeFrame(const Text& frame, int port, SerialChannel& channel,
                             const ExchangeSetup& setup) {
  ExchangeObserver nobody;
  return ExchangeFrame(frame, port, channel, setup, nobody);
}

}  // namespace velmorat
