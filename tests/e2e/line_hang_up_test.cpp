// A line that hangs up after a transmission ends the run's wait at once:
// what reached the driver before the hang-up is judged (an ESC accepts),
// and otherwise the run fails at once as the line hung up, never after the
// 25-second window. The register's side is the master of a pseudo-terminal
// that writes its answer and closes at once, as a bridge does; the kernel
// may drop an answer the driver had not read yet at the hang-up, so each
// such run is either accepted or fails at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/run_watch.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::kCommand;
using testing::kEscAnswer;
using testing::kNakAnswer;
using testing::kRecord;
using testing::Lines;
using testing::OwnRun;
using testing::Stopwatch;

constexpr char kHungUpLine[] =
    "velmorat: COM2: not accepted: the line hung up after the transmission; KASA.ERR left";

// Far below the window: a run that waited it out cannot pass.
constexpr double kAtOnceSeconds = 5.0;

ChildOptions TellingTheOutcome(const OwnRun& run) {
  ChildOptions options = run.Options(kCommand);
  options.arguments.insert(options.arguments.begin(), "--exit-status");
  return options;
}

TEST(LineHangUp, EscThenTheHangUpIsAcceptedOrFailsAtOnce) {
  int accepted = 0;
  for (int time = 0; time < 16; ++time) {
    SCOPED_TRACE("time " + std::to_string(time + 1));
    OwnRun run;
    Child driver(TellingTheOutcome(run));
    ASSERT_TRUE(run.peer.ReadTransmission(10));
    run.peer.Send(kEscAnswer);
    run.peer.HangUp();
    const Stopwatch sinceHangUp;
    const ChildResult result = driver.Wait(60);
    EXPECT_LT(sinceHangUp.Seconds(), kAtOnceSeconds) << "the run waited for an answer";
    if (result.exitStatus == 0) {
      ++accepted;
      EXPECT_TRUE(testing::Accepted(result, run.Record()));
      continue;
    }
    // The kernel dropped the ESC at the hang-up: the register may have
    // taken the command, and the record says only that the run cannot know.
    EXPECT_EQ(result.exitStatus, 74);
    EXPECT_EQ(Lines(result.standardError), std::vector<std::string>{kHungUpLine});
    EXPECT_EQ(run.Record(), kRecord);
  }
  RecordProperty("accepted_of_16", accepted);
}

TEST(LineHangUp, AHangUpWithoutAnAcceptingAnswerFailsAtOnce) {
  struct Case {
    const char* what;
    std::string answer;  // before the hang-up
    bool tellsTheOutcome;
    int exitStatus;
  };
  const std::vector<Case> cases = {
      {"nothing", "", false, 0},
      {"nothing, --exit-status", "", true, 74},
      // A NAK to a transmission whose resend cannot go out.
      {"a NAK, --exit-status", kNakAnswer, true, 74},
      {"NAK and ESC in one burst, --exit-status", kNakAnswer + kEscAnswer, true, 74},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnRun run;
    Child driver(c.tellsTheOutcome ? TellingTheOutcome(run) : run.Options(kCommand));
    ASSERT_TRUE(run.peer.ReadTransmission(10));
    if (!c.answer.empty()) run.peer.Send(c.answer);
    run.peer.HangUp();
    const Stopwatch sinceHangUp;
    const ChildResult result = driver.Wait(60);
    EXPECT_LT(sinceHangUp.Seconds(), kAtOnceSeconds) << "the run waited out the window";
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(Lines(result.standardError), std::vector<std::string>{kHungUpLine});
    EXPECT_EQ(run.Record(), kRecord);
    EXPECT_LT(result.cpuSeconds, 1.0 * testing::TimeScale());
  }
}

}  // namespace
}  // namespace velmorat
