// Every transmission is waited for, and an answer counts only for the
// transmission it follows: the real binary against a register on a
// pseudo-terminal. The cases that wait out a real window are tests of their
// own, so that ctest runs them side by side; each shows what the scripted
// line cannot: the kernel's queues, and a register that answers at once.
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
using testing::HexText;
using testing::kCommand;
using testing::kEscAnswer;
using testing::kNakAnswer;
using testing::kRecord;
using testing::Stopwatch;

class SlowAnswerPerTransmission : public FaultRun {
 protected:
  // Reads the next transmission, which must be the frame and its CR.
  void ExpectTransmission() {
    const auto transmission = peer_.ReadTransmission(10);
    ASSERT_TRUE(transmission) << "no transmission came";
    EXPECT_EQ(HexText(*transmission), HexText(CommandFrame() + "\r"));
  }

  // The run fails a whole window after `sinceLatest` started, with the
  // record, and sends nothing more.
  void ExpectFailedAfterTheWindow(Child& driver, const Stopwatch& sinceLatest) {
    const ChildResult result = driver.Wait(60);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(Record(), kRecord);
    EXPECT_GE(sinceLatest.Seconds(), 25.0 - 0.05);
    EXPECT_LT(sinceLatest.Seconds(), 29.0);
    EXPECT_LT(result.cpuSeconds, 2.0 * testing::TimeScale()) << "the driver spun while it waited";
    EXPECT_EQ(peer_.ReadFor(0.1), "");
  }
};

// The seventh transmission gets its own window, like the six before it.
TEST_F(SlowAnswerPerTransmission, SixNaksThenSilenceFailsAWindowAfterTheSeventh) {
  Child driver(Driver(kCommand));
  for (int transmission = 1; transmission <= 6; ++transmission) {
    ExpectTransmission();
    peer_.Send(kNakAnswer);
  }
  ExpectTransmission();
  const Stopwatch sinceSeventh;
  ExpectFailedAfterTheWindow(driver, sinceSeventh);
}

// The ESC behind the NAK came before the resend: it answers nothing.
TEST_F(SlowAnswerPerTransmission, NakAndEscInOneBurstThenSilenceFails) {
  Child driver(Driver(kCommand));
  ExpectTransmission();
  peer_.Send(kNakAnswer + kEscAnswer);
  ExpectTransmission();
  const Stopwatch sinceResend;
  ExpectFailedAfterTheWindow(driver, sinceResend);
}

// A stray ESC while the frame cannot leave (the register reads nothing);
// the line never takes the frame, and the run fails once the send bound
// has passed, without waiting for an answer.
TEST_F(SlowAnswerPerTransmission, EscDuringASendThatNeverEndsFails) {
  testing::ClogLine(peer_.devicePath());
  const Stopwatch sinceStart;
  Child driver(Driver(kCommand));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(driver.Running());
  peer_.Send(kEscAnswer);
  const ChildResult result = driver.Wait(60);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord) << "a stray ESC passed for the answer to a frame that never left";
  EXPECT_GE(sinceStart.Seconds(), 25.0 - 0.05);
  EXPECT_LT(sinceStart.Seconds(), 29.0);
}

// A stray ESC while the frame waits for room; then the register reads the
// line and the frame goes out. The ESC came before the frame's CR was
// queued, so the register's silence after it decides.
TEST_F(SlowAnswerPerTransmission, EscDuringAStalledSendIsNoAnswer) {
  const std::size_t clogged = testing::ClogLine(peer_.devicePath());
  Child driver(Driver(kCommand));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(driver.Running());
  peer_.Send(kEscAnswer);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string filler = peer_.ReadFor(1.0);
  ASSERT_GE(filler.size(), clogged - CommandFrame().size() - 1);
  const Stopwatch sinceUnclogged;
  const ChildResult result = driver.Wait(60);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord) << "a stray ESC passed for the answer to a stalled frame";
  EXPECT_GE(sinceUnclogged.Seconds(), 25.0 - 1.5);
}

class AnswerPerTransmission : public FaultRun {};

// The same burst, and then the register answers the resend: accepted.
TEST_F(AnswerPerTransmission, NakAndEscInOneBurstThenEscIsAccepted) {
  Child driver(Driver(kCommand));
  ASSERT_TRUE(peer_.ReadTransmission(10));
  peer_.Send(kNakAnswer + kEscAnswer);
  ASSERT_TRUE(peer_.ReadTransmission(10));
  peer_.Send(kEscAnswer);
  const ChildResult result = driver.Wait(10);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(Record());
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

// The register answers each transmission the moment its CR arrives, over
// and over: no answer is lost to the discard before the next transmission.
TEST_F(AnswerPerTransmission, AnswersRightBehindTheCrAreKept) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Child driver(Driver(kCommand));
    std::string seen;
    for (const std::string& answer : {kNakAnswer, kNakAnswer, kEscAnswer}) {
      const auto transmission = peer_.ReadTransmission(10);
      ASSERT_TRUE(transmission);
      peer_.Send(answer);
    }
    const ChildResult result = driver.Wait(10);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(Record());
    EXPECT_EQ(peer_.ReadFor(0.0), "");
  }
}

}  // namespace
}  // namespace velmorat
