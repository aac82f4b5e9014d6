// The holding of the ending signals around a step of the run: a signal
// that comes meanwhile reaches the handler only afterwards, with the phase
// the run moved on to.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "lifecycle/end_signals.h"
#include "tests/support/forked_ending.h"

namespace velmorat {
namespace {

using Ending = testing::ForkedEnding;

// Runs `steps` in a child process with the run-end handlers in place and
// gives how the child ended.
Ending InAChild(const std::function<int(const EndRequest&)>& steps) {
  return testing::EndingOfForked([&] {
    const EndRequest endRequest = InstallEndSignalHandlers();
    return steps(endRequest);
  });
}

// A signal that comes while the run holds its ending signals reaches the
// handler only afterwards, with the phase the run moved on to meanwhile;
// what the caller had blocked stays blocked.
TEST(RunEnd, HeldEndingSignalsComeAfterTheStepWithItsPhase) {
  const Ending noted = InAChild([](const EndRequest& endRequest) {
    sigset_t callers;
    sigemptyset(&callers);
    sigaddset(&callers, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &callers, nullptr);
    EnterDeliveryPhase(DeliveryPhase::kDelivering);
    {
      const EndingSignalsHeld held;
      ::raise(SIGTERM);
      if (endRequest.Signal()) return 1;
      EnterDeliveryPhase(DeliveryPhase::kRecordLeft);
    }
    if (endRequest.Signal() != SIGTERM) return 2;
    sigset_t now;
    ::sigprocmask(SIG_BLOCK, nullptr, &now);
    if (sigismember(&now, SIGUSR2) != 1 || sigismember(&now, SIGTERM) != 0) return 3;
    return 0;
  });
  EXPECT_EQ(noted.exitStatus, 0);

  // With nothing to deliver, the held signal ends the run as it ends any
  // program, but only once the step is done.
  const Ending ended = InAChild([](const EndRequest&) {
    EnterDeliveryPhase(DeliveryPhase::kNothingToDeliver);
    {
      const EndingSignalsHeld held;
      ::raise(SIGHUP);
      if (::write(STDOUT_FILENO, "", 0) != 0) return 1;
    }
    return 4;  // never: the signal ends the process when released
  });
  EXPECT_EQ(ended.signal, SIGHUP);
  EXPECT_FALSE(ended.exitStatus);
}

}  // namespace
}  // namespace velmorat
