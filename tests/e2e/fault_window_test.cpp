// The register's answer window with a misbehaving register, on the real
// clock. Each case waits out most of a window, so each is a test of its own
// and ctest runs them side by side.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::CommandFrame;
using testing::FaultRun;
using testing::kCommand;
using testing::kEscAnswer;
using testing::kNakAnswer;
using testing::kRecord;
using testing::Stopwatch;

class SlowFaultWindow : public FaultRun {
 protected:
  // Starts the driver and returns once its first transmission is in; the
  // watch then counts from that transmission.
  void StartAndTakeFirst(std::optional<Child>& driver) {
    driver.emplace(Driver(kCommand));
    const auto first = peer_.ReadTransmission(10);
    ASSERT_TRUE(first);
    sinceFirst_ = Stopwatch();
  }

  void ExpectFailure(Child& driver, const Stopwatch& sinceLatest, double seconds) {
    const ChildResult result = driver.Wait(60);
    const double elapsed = sinceLatest.Seconds();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError,
              "velmorat: COM2: not accepted: no answer within the window after the latest "
              "transmission; KASA.ERR left\n");
    EXPECT_EQ(Record(), kRecord);
    // The window ends 25 s after the latest transmission: not before, and
    // not long after (a window restarted by the wrong byte would show).
    EXPECT_GE(elapsed, seconds - 0.05);
    EXPECT_LT(elapsed, seconds + 4.0);
    EXPECT_LT(result.cpuSeconds, 2.0 * testing::TimeScale()) << "the driver spun while it waited";
  }

  Stopwatch sinceFirst_;
};

// A NAK restarts the window: the run fails 25 s after the resend, not 25 s
// after the first transmission.
TEST_F(SlowFaultWindow, NakThenSilenceFailsAWindowAfterTheResend) {
  std::optional<Child> driver;
  StartAndTakeFirst(driver);
  testing::SleepUntil(sinceFirst_, 10.0);
  peer_.Send(kNakAnswer);
  ASSERT_TRUE(peer_.ReadTransmission(10));
  const Stopwatch sinceResend;
  ExpectFailure(*driver, sinceResend, 25.0);
  EXPECT_EQ(peer_.ReadFor(0.1), "");
}

TEST_F(SlowFaultWindow, EscAtTwentyFourSecondsAfterTheResendIsAccepted) {
  std::optional<Child> driver;
  StartAndTakeFirst(driver);
  testing::SleepUntil(sinceFirst_, 5.0);
  peer_.Send(kNakAnswer);
  ASSERT_TRUE(peer_.ReadTransmission(10));
  const Stopwatch sinceResend;
  testing::SleepUntil(sinceResend, 24.0);
  ASSERT_TRUE(driver->Running()) << "the driver gave up inside the window";
  peer_.Send(kEscAnswer);
  const ChildResult result = driver->Wait(10);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(Record()) << "an ESC 29 s after the first but 24 s after the latest "
                            "transmission was taken for a failure";
}

TEST_F(SlowFaultWindow, EscAtTwentyFourSecondsIsAccepted) {
  std::optional<Child> driver;
  StartAndTakeFirst(driver);
  testing::SleepUntil(sinceFirst_, 24.0);
  peer_.Send(kEscAnswer);
  const ChildResult result = driver->Wait(10);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(Record());
}

TEST_F(SlowFaultWindow, EscAtTwentySixSecondsIsAFailure) {
  std::optional<Child> driver;
  StartAndTakeFirst(driver);
  testing::SleepUntil(sinceFirst_, 26.0);
  EXPECT_FALSE(driver->Running()) << "the driver still waits past the window";
  peer_.Send(kEscAnswer);
  const ChildResult result = driver->Wait(10);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord);
}

// A flood instead of an answer neither restarts the window nor counts as
// an answer.
TEST_F(SlowFaultWindow, FloodInsteadOfAnAnswer) {
  std::optional<Child> driver;
  StartAndTakeFirst(driver);
  testing::SleepUntil(sinceFirst_, 5.0);
  peer_.Send(std::string(600, '\x06'));
  testing::SleepUntil(sinceFirst_, 15.0);
  peer_.Send(CommandFrame() + "\r" + std::string(100, '\0'));
  ExpectFailure(*driver, sinceFirst_, 25.0);
  EXPECT_EQ(peer_.ReadFor(0.1), "");
}

// A register that takes nothing from the line: the send waits for room
// within its bound, and a transmission that could not be queued whole fails
// the run at once, instead of hanging or waiting out a window for an answer
// to a frame that never left.
TEST_F(SlowFaultWindow, RegisterThatNeverReadsTheLine) {
  testing::ClogLine(peer_.devicePath());
  const Stopwatch sinceStart;
  Child driver(Driver(kCommand));
  const ChildResult result = driver.Wait(120);
  EXPECT_FALSE(result.timedOut) << "the driver hung on a line that takes nothing";
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord);
  EXPECT_GE(sinceStart.Seconds(), 25.0);
  EXPECT_LT(sinceStart.Seconds(), 35.0);
  EXPECT_LT(result.cpuSeconds, 2.0 * testing::TimeScale());
}

// The register's side goes away while the driver waits for room to send
// the frame: the transmission was cut, and the run fails at once.
TEST_F(SlowFaultWindow, HangUpInTheMiddleOfTheSend) {
  testing::ClogLine(peer_.devicePath());
  Child driver(Driver(kCommand));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(driver.Running());
  peer_.HangUp();
  const Stopwatch sinceHangUp;
  const ChildResult result = driver.Wait(60);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord);
  EXPECT_LT(sinceHangUp.Seconds(), 5.0);
}

}  // namespace
}  // namespace velmorat
