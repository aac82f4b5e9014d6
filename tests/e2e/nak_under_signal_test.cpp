// A NAK decides under a signal as it decides without one: the register
// answers NAK and ESC in one burst, and a signal comes right behind it. The
// NAK says the register did not take the frame; the ESC behind it came
// before any resend and answers nothing, so the run that the signal keeps
// from resending fails: the record and 128 + N, one transmission.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_watch.h"

namespace velmorat {
namespace {

using testing::BeforeTheRun;
using testing::CapturePipe;
using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::kCommand;
using testing::kEscAnswer;
using testing::kNakAnswer;
using testing::kRecord;
using testing::OwnRun;

// Fills the pipe behind `writeEnd` to the brim through an open of its own
// that does not wait, so that the run's next line on it waits for room.
void FillPipe(int writeEnd) {
  const std::string path = "/proc/self/fd/" + std::to_string(writeEnd);
  const int filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string chunk(4096, 'p');
  while (::write(filler, chunk.data(), chunk.size()) > 0) {
  }
  while (::write(filler, "p", 1) > 0) {
  }
  ::close(filler);
}

TEST(NakUnderSignal, NakAndEscInOneBurstThenASignalFails) {
  struct Case {
    const char* what;
    bool verboseOnAFullStandardError;  // the run's line for the NAK waits when the signal comes
    int signal;
    int times;
  };
  const std::vector<Case> cases = {
      {"-v, standard error full when the NAK comes, SIGTERM", true, SIGTERM, 6},
      {"-v, standard error full when the NAK comes, SIGHUP", true, SIGHUP, 2},
      {"no -v, SIGTERM", false, SIGTERM, 6},
  };
  for (const Case& c : cases) {
    for (int time = 0; time < c.times; ++time) {
      SCOPED_TRACE(std::string(c.what) + ", time " + std::to_string(time + 1));
      OwnRun run;
      const CapturePipe standardError;
      ChildOptions options = run.Options(kCommand);
      BeforeTheRun before;
      if (c.verboseOnAFullStandardError) {
        options.arguments.insert(options.arguments.begin(), "-v");
        before.standardError = standardError.writeEnd();
      }
      testing::Prepare(options, before);
      Child driver(options);
      ASSERT_TRUE(run.peer.ReadTransmission(10));
      if (c.verboseOnAFullStandardError) FillPipe(standardError.writeEnd());
      run.peer.Send(kNakAnswer + kEscAnswer);
      // With -v the run has taken the burst by now and waits on its line
      // for the NAK (up to half a second): the signal comes between the
      // NAK and the resend.
      if (c.verboseOnAFullStandardError) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::kill(driver.pid(), c.signal);
      const ChildResult result = driver.Wait(10 * testing::TimeScale());
      EXPECT_EQ(result.exitStatus, 128 + c.signal) << "signal " << result.signal;
      EXPECT_EQ(run.Record(), kRecord);
      // With -v the signal comes before the resend; without, it may also
      // come once the resend went out whole, which then has no answer.
      const std::string after = run.peer.ReadFor(0.1);
      if (c.verboseOnAFullStandardError) {
        EXPECT_EQ(after, "") << "the run sent again after the signal";
      } else {
        EXPECT_TRUE(after.empty() || after == testing::CommandFrame() + "\r") << after.size();
      }
    }
  }
}

}  // namespace
}  // namespace velmorat
