// The end of a run by a POSIX signal.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <new>
#include <string_view>

#include "base/local_time.h"
#include "base/signal_safe_text.h"
#include "lifecycle/run_end.h"
#include "lifecycle/run_end_state.h"

namespace velmorat {

namespace {

constexpr std::array kEndingSignals = {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

// Bytes still queued for the line would hold the close at the exit for as
// long as the line takes to send them, or for the driver's closing wait.
void DiscardLineOutput(const RunEndState& state) {
  const auto line = state.line.load();
  if (line != kNoRunLine) ::tcflush(static_cast<int>(line), TCOFLUSH);
}

// A line built in a fixed buffer, as a signal handler must; what does not
// fit is left out.
struct HandlerText {
  char bytes[256] = {};
  std::size_t size = 0;

  void Add(std::string_view text) { AppendText(bytes, sizeof bytes, size, text); }
  void AddNumber(long long n, int width = 0) { AppendNumber(bytes, sizeof bytes, size, n, width); }
};

// The trace's line for a run that a signal ended before an accepted answer.
void TraceSignalEnd(const RunEndState& state, int signal, bool recordWritten) {
  const auto trace = state.trace.load();
  if (trace == kNoRunLine) return;
  HandlerText text;
  AppendLocalTimestamp(text.bytes, sizeof text.bytes, text.size, state.traceUtcOffset);
  text.Add(state.traceTag);
  text.Add("signal ");
  text.AddNumber(signal);
  text.Add(recordWritten ? " ended the run before an accepted answer; KASA.ERR left\n"
                         : " ended the run after its record was left\n");
  [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(trace), text.bytes, text.size);
}

// Ends the process as the signal would have without a handler.
[[noreturn]] void DefaultEnd(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(kExitSignalBase + signal);
}

extern "C" void EndBySignal(int signal) {
  RunEndState& state = TheRunEndState();
  switch (static_cast<RunPhase>(state.phase.load())) {
    case RunPhase::kAccepted:
      ::_exit(0);
    case RunPhase::kDelivering:
      DiscardLineOutput(state);
      if (state.prepared.load()) WriteRecordFile(state.record);
      TraceSignalEnd(state, signal, true);
      ::_exit(kExitSignalBase + signal);
    case RunPhase::kRecordLeft:
      DiscardLineOutput(state);
      TraceSignalEnd(state, signal, false);
      ::_exit(kExitSignalBase + signal);
    case RunPhase::kNothingToDeliver:
      break;
  }
  DefaultEnd(signal);
}

}  // namespace

void InstallRunEndHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction end {};
  end.sa_handler = EndBySignal;
  // One ending at a time: a second signal waits for the first one's exit.
  end.sa_mask = EndingSignals();
  for (const int signal : kEndingSignals) {
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) != 0) continue;
    // The caller asked for the run to outlive this one (nohup, say).
    if (inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &end, nullptr);
  }
}

RecordOutcome LeaveFailureRecord() {
  RunEndState& state = TheRunEndState();
  const sigset_t ending = EndingSignals();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &ending, &previous);
  RecordOutcome outcome{RecordWay::kLost, RecordLoss::kNewFileRefused, ENAMETOOLONG};
  if (state.prepared.load()) outcome = WriteRecordFile(state.record);
  if (outcome.way != RecordWay::kLost) {
    try {
      RemoveUnfinishedRecords(state.record.name);
    } catch (const std::bad_alloc&) {
      // The leftovers wait for the next record.
    }
  }
  state.phase.store(static_cast<int>(RunPhase::kRecordLeft));
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return outcome;
}

}  // namespace velmorat
