// A run held up past its window (stopped from the shell, say) finds the
// register's answer waiting when it goes on: what reached the line within
// the window counts, judged by the same rules as inside it. The cases wait
// out one window side by side, each with a register of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/run_watch.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

using testing::ChildOptions;
using testing::ChildResult;
using testing::CommandFrame;
using testing::HexText;
using testing::kCommand;
using testing::kEsc;
using testing::kEscAnswer;
using testing::kNak;
using testing::kRecord;
using testing::OwnRun;
using testing::Stopwatch;

TEST(SlowLateAnswer, StoppedRunResumedAfterItsWindowTakesWhatWaits) {
  struct Case {
    const char* what;
    std::string waiting;  // sent 2 s after the frame, while the run is stopped
    // What the register answers to each transmission after the run goes on.
    std::string answersAfterwards;
    bool accepted;
    const char* errorLine;  // for a run not accepted
  };
  const std::vector<Case> cases = {
      {"ESC", kEscAnswer, "", true, ""},
      {"other bytes, then ESC", "\x00\x11\x06\xFF"s + kEsc, "", true, ""},
      {"ESC, then NAK: the first decides", std::string{kEsc, kNak}, "", true, ""},
      {"NAK: the resend goes out, and its ESC accepts", std::string(1, kNak), kEscAnswer, true, ""},
      // The ESC came before the resend, so it answers nothing: six more
      // refusals make seven.
      {"NAK, then ESC: what came before the resend counts for nothing", std::string{kNak, kEsc},
       std::string(6, kNak), false,
       "velmorat: COM2: not accepted: the register refused the frame 7 times; KASA.ERR left"},
      {"nothing", "", "", false,
       "velmorat: COM2: not accepted: no answer within the window after the latest "
       "transmission; KASA.ERR left"},
  };
  std::vector<std::unique_ptr<OwnRun>> runs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& run = *runs.emplace_back(std::make_unique<OwnRun>());
    ChildOptions options = run.Options(kCommand);
    testing::Prepare(options, testing::kStoppable);
    run.driver.emplace(options);
    ASSERT_TRUE(run.peer.ReadTransmission(10));
  }
  const Stopwatch sinceFrames;
  testing::SleepUntil(sinceFrames, 0.5);
  for (auto& run : runs) {
    ::kill(run->driver->pid(), SIGSTOP);
    ASSERT_TRUE(testing::WaitUntilStopped(run->driver->pid(), 5));
  }
  testing::SleepUntil(sinceFrames, 2.0);
  for (std::size_t i = 0; i < cases.size(); ++i) runs[i]->peer.Send(cases[i].waiting);
  testing::SleepUntil(sinceFrames, 27.5);
  for (auto& run : runs) {
    ASSERT_EQ(testing::ProcessState(run->driver->pid()), 'T');
    ::kill(run->driver->pid(), SIGCONT);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    OwnRun& run = *runs[i];
    SCOPED_TRACE(c.what);
    for (const char answer : c.answersAfterwards) {
      const auto resend = run.peer.ReadTransmission(10);
      ASSERT_TRUE(resend) << "no transmission for " << HexText(std::string(1, answer));
      EXPECT_EQ(HexText(*resend), HexText(CommandFrame() + "\r"));
      run.peer.Send(std::string(1, answer));
    }
    const ChildResult result = run.driver->Wait(10);
    EXPECT_EQ(run.peer.ReadFor(0.1), "") << "sent more than the answers asked for";
    if (c.accepted) {
      EXPECT_TRUE(testing::Accepted(result, run.Record()));
    } else {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.standardError, std::string(c.errorLine) + "\n");
      EXPECT_EQ(run.Record(), kRecord);
    }
  }
}

}  // namespace
}  // namespace velmorat
