// The end of a run by a POSIX signal: the handler notes it and writes one
// byte into a pipe whose read end every wait of the run watches.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "base/end_request.h"
#include "lifecycle/end_signals.h"
#include "lifecycle/end_signals_state.h"

namespace velmorat {

namespace {

// Every signal whose default is to end the process and that a caller or
// the system may send to end a run. SIGSEGV, SIGBUS and SIGABRT have the
// fault report; SIGILL, SIGFPE, SIGTRAP and SIGSYS keep their default
// (returning from them would run the faulting instruction again); SIGINT
// and SIGQUIT are taken out of effect for the run (lifecycle/unexpected_failure.h).
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGTERM,   SIGALRM, SIGUSR1, SIGUSR2,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

sigset_t SetOf(const std::vector<int>& signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : signals) sigaddset(&set, signal);
  return set;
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

extern "C" void EndRequested(int signal) {
  if (static_cast<DeliveryPhase>(TheEndSignalsState().phase.load()) ==
      DeliveryPhase::kNothingToDeliver) {
    DefaultEnd(signal);
  }
  const int saved = errno;
  NoteEndRequest(signal);
  errno = saved;
}

void Ignore(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(signal, &ignore, nullptr);
}

}  // namespace

void NoteEndRequest(int signal) {
  EndSignalsState& state = TheEndSignalsState();
  int none = 0;
  state.endSignal.compare_exchange_strong(none, signal);
  const auto waker = state.waker.load();
  if (waker == kNoWaitableYet) return;
  // The pipe is never read: once written, it stays readable, and every
  // later wait ends at once too. A full pipe is readable already.
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(waker), &byte, 1);
}

EndRequest InstallEndSignalHandlers() {
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);

  EndSignalsState& state = TheEndSignalsState();
  if (state.waitable.load() == kNoWaitableYet) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      state.waker.store(ends[1]);
      state.waitable.store(ends[0]);
    }
  }

  const std::vector<int> signals = EndingSignals();
  const sigset_t ending = SetOf(signals);
  struct sigaction end {};
  end.sa_handler = EndRequested;
  end.sa_flags = SA_RESTART;
  end.sa_mask = ending;
  // One call per signal sets the handler and tells what it replaced; a
  // signal the caller asked to be ignored (nohup, say) is ignored again at
  // once. Blocked meanwhile, so that such a signal never reaches the handler
  // in between: one that came is discarded when it is ignored again.
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &ending, &previous);
  for (const int signal : signals) {
    struct sigaction inherited {};
    // A signal the C library keeps for itself refuses to be set.
    if (::sigaction(signal, &end, &inherited) != 0) continue;
    if (inherited.sa_handler == SIG_IGN) ::sigaction(signal, &inherited, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return EndRequestOf(state);
}

// The handler runs on the run's own thread, between two of its steps: the
// phase it reads is always the run's latest.
void EnterDeliveryPhase(DeliveryPhase phase) {
  TheEndSignalsState().phase.store(static_cast<int>(phase));
}

EndingSignalsHeld::EndingSignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof before_ &&
                alignof(sigset_t) <= alignof(std::max_align_t));
  const sigset_t ending = SetOf(EndingSignals());
  ::sigprocmask(SIG_BLOCK, &ending, new (before_) sigset_t);
}

// A signal that came meanwhile is delivered here, with the phase the run
// moved on to.
EndingSignalsHeld::~EndingSignalsHeld() {
  ::sigprocmask(SIG_SETMASK, std::launder(reinterpret_cast<const sigset_t*>(before_)), nullptr);
}

}  // namespace velmorat
