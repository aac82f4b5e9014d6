// The wait for the exclusive use of a port on a clock of the test's own:
// taken at once or after some tries, a port held past the deadline, an end
// request during the wait, a device that cannot serve; and DTR dropped
// when a setup is not kept.
#include "serial/port_claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/end_request.h"
#include "base/result.h"
#include "serial/bounds.h"

namespace velmorat {
namespace {

constexpr const char* kDevice = "/dev/ttyS1";

// A port that another program holds for `heldTries` tries, on a clock that
// moves only when the wait waits.
struct HeldPort {
  int heldTries = 0;
  double now = 0.0;
  int tries = 0;
  std::vector<double> pauses;
  std::atomic<int> endNoted{0};
  double endRequestAt = -1.0;  // the signal is noted once the clock reaches it

  ExclusiveUseWait Wait(double seconds) {
    ExclusiveUseWait wait;
    wait.end = Deadline::After(seconds, now);
    wait.now = [this] { return now; };
    wait.endRequest = EndRequest{std::nullopt, &endNoted};
    wait.wait = [this](double pause) {
      pauses.push_back(pause);
      now += pause;
      if (endRequestAt >= 0.0 && now >= endRequestAt) endNoted.store(15);
    };
    return wait;
  }

  ExclusiveUseTry Try() {
    return [this]() -> Result<bool> { return ++tries > heldTries; };
  }
};

TEST(WaitForExclusiveUse, TakesThePortOnceTheOtherProgramGivesItUp) {
  struct Case {
    int heldTries;
    double waited;
  } cases[] = {{0, 0.0}, {1, kExclusiveUseRetrySeconds}, {40, 40 * kExclusiveUseRetrySeconds}};
  for (const Case& c : cases) {
    HeldPort port;
    port.heldTries = c.heldTries;
    const Result<double> waited =
        WaitForExclusiveUse(kDevice, port.Wait(kExclusiveUseWaitSeconds), port.Try());
    ASSERT_TRUE(waited.ok()) << c.heldTries;
    EXPECT_NEAR(*waited, c.waited, 1e-9) << c.heldTries;
    EXPECT_EQ(port.tries, c.heldTries + 1);
    for (const double pause : port.pauses) EXPECT_DOUBLE_EQ(pause, kExclusiveUseRetrySeconds);
  }
}

TEST(WaitForExclusiveUse, APortHeldPastTheDeadlineIsInUseByAnotherProgram) {
  HeldPort port;
  port.heldTries = 1'000'000;
  const double bound = 1.02;  // not a whole number of retries
  const Result<double> waited = WaitForExclusiveUse(kDevice, port.Wait(bound), port.Try());
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.problem().failure, failures::kDeviceUnavailable);
  EXPECT_EQ(waited.problem().detail, "/dev/ttyS1: in use by another program");
  EXPECT_FALSE(waited.problem().transient);
  EXPECT_NEAR(port.now, bound, 1e-9) << "the last pause ends at the deadline";
  ASSERT_FALSE(port.pauses.empty());
  EXPECT_NEAR(port.pauses.back(), 0.02, 1e-9);
  EXPECT_EQ(port.tries, static_cast<int>(port.pauses.size()) + 1)
      << "a try after the last pause, before giving up";
}

TEST(WaitForExclusiveUse, AnEndRequestEndsTheWaitAtOnce) {
  HeldPort port;
  port.heldTries = 1'000'000;
  port.endRequestAt = 0.3;
  const Result<double> waited =
      WaitForExclusiveUse(kDevice, port.Wait(kExclusiveUseWaitSeconds), port.Try());
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.problem().failure, failures::kDeviceUnavailable);
  EXPECT_EQ(waited.problem().detail,
            "/dev/ttyS1: the run was asked to end while another program held the port");
  EXPECT_NEAR(port.now, 0.3, 1e-9);
  EXPECT_EQ(port.tries, static_cast<int>(port.pauses.size()));
}

TEST(WaitForExclusiveUse, ARefusalOfTheDeviceIsPassedOnAsItIs) {
  HeldPort port;
  int tries = 0;
  const ExclusiveUseTry refused = [&tries]() -> Result<bool> {
    if (++tries < 3) return false;
    return Problem{failures::kDeviceUnavailable, "COM7: The system cannot find the file specified.",
                   true};
  };
  const Result<double> waited =
      WaitForExclusiveUse("COM7", port.Wait(kExclusiveUseWaitSeconds), refused);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.problem().failure, failures::kDeviceUnavailable);
  EXPECT_EQ(waited.problem().detail, "COM7: The system cannot find the file specified.");
  EXPECT_TRUE(waited.problem().transient);
  EXPECT_EQ(tries, 3);
}

TEST(DtrDroppedUnlessKept, DropsDtrUnlessTheSetupKeptTheLine) {
  for (const bool kept : {false, true}) {
    int drops = 0;
    {
      DtrDroppedUnlessKept dtr([&drops] { ++drops; });
      if (kept) dtr.Keep();
    }
    EXPECT_EQ(drops, kept ? 0 : 1) << kept;
  }
  // A device without modem lines has nothing to drop.
  { const DtrDroppedUnlessKept none(nullptr); }
}

}  // namespace
}  // namespace velmorat
