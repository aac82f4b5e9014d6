// A signal that asks a run to end is decided by the run: once its frame
// has started to go out, what the line holds decides (an ESC accepts,
// whatever the signal); before that the line is not looked at. From every
// wait the run ends within moments, and its status is 128 + N only when
// the record it owes was written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_watch.h"

namespace velmorat {
namespace {

using testing::BeforeTheRun;
using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FullPipe;
using testing::kCommand;
using testing::kEscAnswer;
using testing::kNakAnswer;
using testing::kRecord;
using testing::Lines;
using testing::OwnRun;
using testing::RunEndingSignals;
using testing::SignalEndBound;
using testing::SignalName;
using testing::Stopwatch;
using testing::TemporaryDirectory;
using testing::WaitForText;

constexpr char kEndedLine[] =
    "velmorat: COM2: not accepted: a signal asked the run to end before the register's answer; "
    "KASA.ERR left";

ChildOptions Traced(ChildOptions options, const std::string& trace) {
  options.environment.emplace_back("VELMORAT_TRACE", trace);
  return options;
}

// The register's ESC and the signal reach the run together: the ESC
// decides, every time, for every signal.
TEST(SignalDecided, EscAndEachSignalTogether) {
  enum class When { kRightAfterTheEsc, kPendingWhileStoppedWithTheEscQueued, kAfterTheEscWasTaken };
  struct Case {
    const char* what;
    When when;
    int times;
  };
  const std::vector<Case> cases = {
      {"right after the ESC", When::kRightAfterTheEsc, 2},
      {"pending while the run is stopped with the ESC queued",
       When::kPendingWhileStoppedWithTheEscQueued, 3},
      {"once the trace shows the ESC taken", When::kAfterTheEscWasTaken, 1},
  };
  for (const Case& c : cases) {
    for (const int signal : RunEndingSignals()) {
      for (int time = 0; time < c.times; ++time) {
        SCOPED_TRACE(std::string(c.what) + ", " + SignalName(signal) + ", time " +
                     std::to_string(time + 1));
        OwnRun run;
        const std::string trace = run.directory.File("trace.log");
        ChildOptions options = Traced(run.Options(kCommand), trace);
        testing::Prepare(options, testing::kStoppable);
        run.driver.emplace(options);
        const pid_t pid = run.driver->pid();
        ASSERT_TRUE(run.peer.ReadTransmission(10));
        switch (c.when) {
          case When::kRightAfterTheEsc:
            run.peer.Send(kEscAnswer);
            ::kill(pid, signal);
            break;
          case When::kPendingWhileStoppedWithTheEscQueued:
            ::kill(pid, SIGSTOP);
            ASSERT_TRUE(testing::WaitUntilStopped(pid, 5));
            run.peer.Send(kEscAnswer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(pid, signal);
            EXPECT_TRUE(testing::SignalPending(pid, signal));
            ::kill(pid, SIGCONT);
            break;
          case When::kAfterTheEscWasTaken:
            run.peer.Send(kEscAnswer);
            ASSERT_TRUE(WaitForText(trace, "received: 1B (ESC)", 10 * testing::TimeScale()));
            ::kill(pid, signal);
            break;
        }
        const ChildResult result = run.driver->Wait(10 * testing::TimeScale());
        EXPECT_TRUE(testing::Accepted(result, run.Record()));
        EXPECT_EQ(run.peer.ReadFor(0.0), "");
      }
    }
  }
}

// The signals the tables below send: the common ones and one of the
// real-time ones.
std::vector<int> SomeEndingSignals() { return {SIGTERM, SIGHUP, SIGUSR1, SIGRTMIN + 3}; }

// Each wait of a run that owes the register a command, and the signal
// sent while the run is in it: the run ends within moments, as the line
// and the record say. The close's drain has no case here: the frame goes
// out only once the line's queue is empty, and a pseudo-terminal hands
// every queued byte to the other side at once, so the drain never waits
// on one.
TEST(SignalDecided, EachWaitEndsAtOnce) {
  enum class Wait {
    kLock,           // another run holds the port, its ESC waiting in the line
    kAbsentDevice,   // the device is not there (yet): the run tries again
    kSend,           // the line takes nothing
    kAnswer,         // the frame is out, no answer yet
    kStandardError,  // the not-accepted line, standard error a full pipe
    kStandardOutput  // the usage screen of "2;2;1;Any questions?", a full pipe
  };
  struct Case {
    const char* what;
    Wait wait;
    std::vector<int> signals;
  };
  // Every signal where the run spends its time; a few where a case takes
  // longer to set up.
  const std::vector<Case> cases = {
      {"waiting for the port's lock", Wait::kLock, SomeEndingSignals()},
      {"waiting for a device that is not there", Wait::kAbsentDevice, SomeEndingSignals()},
      {"sending on a line that takes nothing", Wait::kSend, SomeEndingSignals()},
      {"waiting for the answer", Wait::kAnswer, RunEndingSignals()},
      {"writing standard error that nobody reads", Wait::kStandardError, SomeEndingSignals()},
      {"writing standard output that nobody reads", Wait::kStandardOutput, SomeEndingSignals()},
  };
  double slowest = 0;
  for (const Case& c : cases) {
    for (const int signal : c.signals) {
      SCOPED_TRACE(std::string(c.what) + ", " + SignalName(signal));
      // The record is kept in memory: what is timed is the wait's end, and
      // the record's flush to a disk that others keep busy is the disk's.
      OwnRun run(testing::DirectoryPlace::kMemory);
      const std::string trace = run.directory.File("trace.log");
      ChildOptions options = Traced(run.Options(kCommand), trace);
      BeforeTheRun before;
      std::optional<FullPipe> full;
      // The run that holds the port in the lock case.
      OwnRun holder;
      std::optional<Child> holding;
      std::vector<std::string> expectedLines = {kEndedLine};
      switch (c.wait) {
        case Wait::kLock:
          options.environment[0].second = holder.peer.devicePath();
          holding.emplace([&holder] {
            ChildOptions holderOptions = holder.Options(kCommand);
            testing::Prepare(holderOptions, testing::kStoppable);
            return holderOptions;
          }());
          ASSERT_TRUE(holder.peer.ReadTransmission(10));
          ::kill(holding->pid(), SIGSTOP);
          ASSERT_TRUE(testing::WaitUntilStopped(holding->pid(), 5));
          holder.peer.Send(kEscAnswer);
          break;
        case Wait::kAbsentDevice:
          options.environment[0].second = run.directory.File("ttyUSB0");
          expectedLines.insert(expectedLines.begin(),
                               "velmorat: COM2: cannot use " + run.directory.File("ttyUSB0") +
                                   ": No such file or directory; trying again until the window "
                                   "ends");
          break;
        case Wait::kSend:
          testing::ClogLine(run.peer.devicePath());
          break;
        case Wait::kAnswer:
          break;
        case Wait::kStandardError:
          full.emplace();
          before.standardError = full->writeEnd();
          expectedLines.clear();
          break;
        case Wait::kStandardOutput:
          full.emplace();
          before.standardOutput = full->writeEnd();
          options.arguments = {"2;2;1;Any questions?"};
          expectedLines = {
              "velmorat: nothing sent: the command line holds a \"?\", which shows the usage "
              "screen"};
          break;
      }
      testing::Prepare(options, before);
      Child driver(options);
      switch (c.wait) {
        case Wait::kLock:
        case Wait::kAbsentDevice:
          ASSERT_TRUE(WaitForText(trace, "command tail", 10 * testing::TimeScale()));
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          break;
        case Wait::kSend:
          ASSERT_TRUE(WaitForText(trace, "opened ", 10 * testing::TimeScale()));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          break;
        case Wait::kAnswer:
          ASSERT_TRUE(run.peer.ReadTransmission(10));
          break;
        case Wait::kStandardError:
          ASSERT_TRUE(run.peer.ReadTransmission(10));
          for (int i = 0; i < 6; ++i) {
            run.peer.Send(kNakAnswer);
            ASSERT_TRUE(run.peer.ReadTransmission(10));
          }
          run.peer.Send(kNakAnswer);
          ASSERT_TRUE(WaitForText(trace, "COM2: not accepted", 10 * testing::TimeScale()));
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          break;
        case Wait::kStandardOutput:
          ASSERT_TRUE(
              WaitForText(run.directory.File("KASA.ERR"), kRecord, 10 * testing::TimeScale()));
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          break;
      }
      ASSERT_TRUE(driver.Running()) << "the run ended before the signal";
      ::kill(driver.pid(), signal);
      double seconds = 0;
      const ChildResult result = testing::WaitAfterSignal(driver, seconds);
      slowest = std::max(slowest, seconds);
      EXPECT_LT(seconds, SignalEndBound());
      EXPECT_EQ(result.exitStatus, 128 + signal) << "signal " << result.signal;
      EXPECT_EQ(Lines(result.standardError), expectedLines);
      EXPECT_EQ(run.Record(), kRecord);
      EXPECT_EQ(run.Strays(), std::vector<std::string>{});
      if (holding) {
        // The ESC in the line answered the holder's frame, and stays its.
        EXPECT_EQ(holder.peer.ReadFor(0.0), "") << "the run sent on a port it never held";
        ::kill(holding->pid(), SIGCONT);
        // The record is read once the run has ended: until then it holds the
        // record laid down.
        const ChildResult held = holding->Wait(10);
        EXPECT_TRUE(testing::Accepted(held, holder.Record()));
      }
    }
  }
  RecordProperty("slowest_end_after_the_signal_ms", static_cast<int>(slowest * 1000));
}

// A run with nothing to deliver (the usage screen, held by a full pipe)
// ends as each signal's default says: no record, no status of its own.
TEST(SignalDecided, NothingOwedEndsAsTheSignalSays) {
  for (const int signal : RunEndingSignals()) {
    SCOPED_TRACE(SignalName(signal));
    OwnRun run;
    FullPipe full;
    BeforeTheRun before;
    before.standardOutput = full.writeEnd();
    ChildOptions options = run.Options("?");
    testing::Prepare(options, before);
    Child driver(options);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(driver.pid(), signal);
    const ChildResult result = driver.Wait(10 * testing::TimeScale());
    EXPECT_EQ(result.signal, signal);
    EXPECT_FALSE(result.exitStatus);
    EXPECT_FALSE(run.Record());
  }
}

// Signals the caller started the run with ignored (nohup) stay ignored,
// every one: the run goes on to its answer.
TEST(SignalDecided, InheritedAsIgnoredStaysIgnored) {
  OwnRun run;
  BeforeTheRun before;
  before.ignored = RunEndingSignals();
  ChildOptions options = run.Options(kCommand);
  testing::Prepare(options, before);
  run.driver.emplace(options);
  ASSERT_TRUE(run.peer.ReadTransmission(10));
  for (const int signal : before.ignored) ::kill(run.driver->pid(), signal);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(run.driver->Running()) << "an ignored signal ended the run";
  EXPECT_EQ(run.peer.ReadFor(0.0), "");
  run.peer.Send(kEscAnswer);
  const ChildResult result = run.driver->Wait(10);
  EXPECT_TRUE(testing::Accepted(result, run.Record()));
}

// A signal during the wait, and a record that cannot be written: the run
// does not claim the signal's status, and tells both in one line.
TEST(SignalDecided, RecordThatCannotBeWrittenUnderASignal) {
  struct Case {
    const char* what;
    void (*make)(const OwnRun& run);
    const char* reason;
    bool rootWritesIt;  // root writes any directory: no case then
  };
  const std::vector<Case> cases = {
      {"a directory of that name",
       [](const OwnRun& run) { std::filesystem::create_directory(run.directory.File("KASA.ERR")); },
       "a directory of that name is never replaced: Is a directory", false},
      {"a directory the run cannot write",
       [](const OwnRun& run) { ::chmod(run.directory.path().c_str(), 0555); }, "Permission denied",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootWritesIt && ::geteuid() == 0) {
      std::printf("skipped \"%s\": root writes any directory\n", c.what);
      continue;
    }
    OwnRun run;
    const TemporaryDirectory elsewhere;
    const std::string trace = elsewhere.File("trace.log");
    c.make(run);
    Child driver(Traced(run.Options(kCommand), trace));
    ASSERT_TRUE(run.peer.ReadTransmission(10));
    ::kill(driver.pid(), SIGTERM);
    const ChildResult result = driver.Wait(10 * testing::TimeScale());
    ::chmod(run.directory.path().c_str(), 0700);
    EXPECT_EQ(result.exitStatus, 1) << "signal " << result.signal;
    const auto lines = Lines(result.standardError);
    ASSERT_EQ(lines.size(), 1u) << result.standardError;
    const std::string start =
        "velmorat: COM2: not accepted: a signal asked the run to end before the register's "
        "answer; KASA.ERR could not be written: ";
    EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_FALSE(run.Record() && *run.Record() == kRecord);
    const auto log = testing::ReadFile(trace);
    ASSERT_TRUE(log);
    EXPECT_NE(log->find(lines[0].substr(std::string("velmorat: ").size())), std::string::npos)
        << *log;
    EXPECT_EQ(log->find("KASA.ERR left"), std::string::npos) << *log;
  }
}

// ulimit -f 0: a record is a write past the limit, which fails as any
// write does; the run is not killed for it, and says what became of it.
TEST(SignalDecided, NoFileSizeAllowed) {
  enum class Way { kAccepted, kSeventhNak, kSignal };
  struct Case {
    const char* what;
    Way way;
    const char* line;  // the start of the one standard-error line
  };
  const std::vector<Case> cases = {
      {"accepted", Way::kAccepted, nullptr},
      {"refused seven times", Way::kSeventhNak,
       "velmorat: COM2: not accepted: the register refused the frame 7 times; KASA.ERR could not "
       "be written: "},
      {"ended by SIGTERM", Way::kSignal,
       "velmorat: COM2: not accepted: a signal asked the run to end before the register's "
       "answer; KASA.ERR could not be written: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnRun run;
    BeforeTheRun before;
    before.noFileSize = true;
    const testing::CapturePipe standardError;
    before.standardError = standardError.writeEnd();
    ChildOptions options = run.Options(kCommand);
    testing::Prepare(options, before);
    Child driver(options);
    ASSERT_TRUE(run.peer.ReadTransmission(10));
    switch (c.way) {
      case Way::kAccepted:
        run.peer.Send(kEscAnswer);
        break;
      case Way::kSeventhNak:
        for (int i = 0; i < 6; ++i) {
          run.peer.Send(kNakAnswer);
          ASSERT_TRUE(run.peer.ReadTransmission(10));
        }
        run.peer.Send(kNakAnswer);
        break;
      case Way::kSignal:
        ::kill(driver.pid(), SIGTERM);
        break;
    }
    const ChildResult result = driver.Wait(10 * testing::TimeScale());
    const std::string errorText = standardError.Taken();
    EXPECT_EQ(result.signal, 0) << "killed by " << SignalName(result.signal);
    EXPECT_EQ(run.Strays(), std::vector<std::string>{}) << "an unfinished record stayed";
    if (c.way == Way::kAccepted) {
      EXPECT_TRUE(testing::Accepted(result, run.Record()));
      EXPECT_EQ(errorText, "");
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(run.Record(), kRecord);
    const auto lines = Lines(errorText);
    ASSERT_EQ(lines.size(), 1u) << errorText;
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("File too large"), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace velmorat
