// The end of a run by a POSIX signal.
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <new>
#include <string_view>

#include "lifecycle/run_end.h"
#include "lifecycle/run_end_state.h"
#include "lifecycle/signal_safe_text.h"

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

// The local date and time in the trace's form, from the clock alone:
// localtime() is no call for a signal handler, so the day is worked out
// from the count of days.
void AddLocalTime(HandlerText& text, long utcOffset) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long local = static_cast<long long>(now.tv_sec) + utcOffset;
  long long days = local / 86400;
  long long seconds = local % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date (400-year eras of 146097 days).
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long dayOfEra = z - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  text.AddNumber(year, 4);
  text.Add("-");
  text.AddNumber(month, 2);
  text.Add("-");
  text.AddNumber(day, 2);
  text.Add(" ");
  text.AddNumber(seconds / 3600, 2);
  text.Add(":");
  text.AddNumber(seconds / 60 % 60, 2);
  text.Add(":");
  text.AddNumber(seconds % 60, 2);
  text.Add(".");
  text.AddNumber(now.tv_nsec / 1000, 6);
}

// The trace's line for a run that a signal ended before an accepted answer.
void TraceSignalEnd(const RunEndState& state, int signal, bool recordWritten) {
  const auto trace = state.trace.load();
  if (trace == kNoRunLine) return;
  HandlerText text;
  AddLocalTime(text, state.traceUtcOffset);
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
