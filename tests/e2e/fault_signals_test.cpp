// Signals that reach the driver while it waits for the register.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::FaultRun;
using testing::kCommand;
using testing::kEscByte;
using testing::Stopwatch;

class FaultSignals : public FaultRun {};

// The interrupt keys are off for the whole run: the run goes on, sends
// nothing more, and a later ESC still accepts the frame.
TEST_F(FaultSignals, InterruptKeysDuringTheWaitHaveNoEffect) {
  struct Case {
    const char* what;
    std::vector<int> signals;
  };
  const std::vector<Case> cases = {
      {"SIGINT", {SIGINT, SIGINT, SIGINT}},
      {"SIGQUIT", {SIGQUIT, SIGQUIT}},
      {"both", {SIGINT, SIGQUIT, SIGINT, SIGQUIT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child driver(Driver(kCommand));
    ASSERT_TRUE(peer_.ReadTransmission(10));
    for (const int signal : c.signals) {
      ::kill(driver.pid(), signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(peer_.ReadFor(0.3), "");
    ASSERT_TRUE(driver.Running()) << "a signal stopped the run";
    peer_.Send(std::string(1, kEscByte));
    const ChildResult result = driver.Wait(10);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_FALSE(Record());
  }
}

// A run that is ended from outside gives the port back at once: the next
// run does not wait out the 25 s that it allows another holder.
TEST_F(FaultSignals, EndedRunReleasesThePort) {
  for (const int signal : {SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    {
      Child driver(Driver(kCommand));
      ASSERT_TRUE(peer_.ReadTransmission(10));
      ::kill(driver.pid(), signal);
      const ChildResult result = driver.Wait(10);
      EXPECT_EQ(result.signal, signal);
      EXPECT_FALSE(result.exitStatus) << "an ended run must not look like a finished one";
    }
    const Stopwatch watch;
    Child next(Driver(kCommand));
    ASSERT_TRUE(peer_.ReadTransmission(10));
    EXPECT_LT(watch.Seconds(), 5.0) << "the next run waited for a port nobody holds";
    peer_.Send(std::string(1, kEscByte));
    EXPECT_EQ(next.Wait(10).exitStatus, 0);
    EXPECT_FALSE(Record());
  }
}

}  // namespace
}  // namespace velmorat
