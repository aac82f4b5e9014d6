// The lines a run tells before its exchange (a setting of the environment
// that it does not take, a trace file it cannot open, -v's first lines) go
// to a standard error that may hold the run: a pipe that nobody reads, a
// terminal on hold (Ctrl-S). The run knows what it owes before the first of
// them, so a signal while it is held there is decided as in any later wait:
// a command to deliver or to refuse leaves the record and 128 + N, nothing
// sent; a run that owes nothing ends as the signal's default says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_watch.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

using testing::BeforeTheRun;
using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FullPipe;
using testing::kCommand;
using testing::kRecord;
using testing::OwnRun;
using testing::SignalName;
using testing::Stopwatch;

// A terminal that a person stopped with Ctrl-S and that shows nothing
// more: its output is held (IXON), and nothing on the other side reads.
class HeldTerminal {
 public:
  HeldTerminal() {
    const int slave = terminal_.SlaveFd();
    termios settings{};
    if (::tcgetattr(slave, &settings) != 0) throw std::runtime_error("tcgetattr");
    settings.c_iflag |= IXON;
    if (::tcsetattr(slave, TCSANOW, &settings) != 0) throw std::runtime_error("tcsetattr");
    terminal_.Send("\x13");
    // The keyboard's Ctrl-S takes effect once the terminal has read it:
    // from then on a write finds no room.
    const int flags = ::fcntl(slave, F_GETFL);
    ::fcntl(slave, F_SETFL, flags | O_NONBLOCK);
    const Stopwatch watch;
    while (!held_ && watch.Seconds() < 5) {
      held_ = ::write(slave, "h", 1) < 0 && errno == EAGAIN;
      if (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::fcntl(slave, F_SETFL, flags);
  }

  bool held() const { return held_; }
  int slaveFd() const { return terminal_.SlaveFd(); }

 private:
  testing::PtyPair terminal_;
  bool held_ = false;
};

// The standard streams' stall bound, as the run hands it to poll(2) when a
// stream takes nothing.
constexpr char kStallPollTimeout[] = "0x1f4";  // 500 ms

// Whether `pid` is held in a write to a standard stream: it sits in
// poll(2) on the stream and its end request, for the stall bound.
bool HeldOnAStandardStream(pid_t pid) {
  const auto call = testing::ReadFile("/proc/" + std::to_string(pid) + "/syscall");
  if (!call) return false;
  std::istringstream fields(*call);
  long number = -1;
  std::string watched;
  std::string count;
  std::string timeout;
  fields >> number >> watched >> count >> timeout;
  return number == SYS_poll && count == "0x2" && timeout == kStallPollTimeout;
}

bool WaitUntilHeldOnAStandardStream(const Child& driver, double seconds) {
  const Stopwatch watch;
  while (watch.Seconds() < seconds) {
    if (HeldOnAStandardStream(driver.pid())) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

enum class EarlyLine { kExitStatusVariable, kTraceFile, kVerbose };
enum class Course { kCommand, kRefused, kNothingOwed };
enum class Stream { kFullPipe, kHeldTerminal };

std::string What(EarlyLine line) {
  switch (line) {
    case EarlyLine::kExitStatusVariable:
      return "VELMORAT_EXIT_STATUS=2";
    case EarlyLine::kTraceFile:
      return "a --trace that cannot be opened";
    case EarlyLine::kVerbose:
      break;
  }
  return "-v";
}

struct Case {
  EarlyLine line;
  Course course;
  std::vector<int> signals;
};

// A department out of range: refused, nothing to send.
constexpr char kRefused[] = "1;2;1;133;100;Coca cola;5;2.25;0;3;1;1;2";

ChildOptions RunOptions(const OwnRun& run, const Case& c) {
  // A question traces nothing, so -v has no line for it: the usage screen
  // is the course that owes nothing there.
  const std::string command = c.course == Course::kCommand    ? kCommand
                              : c.course == Course::kRefused  ? kRefused
                              : c.line == EarlyLine::kVerbose ? "?"
                                                              : "--version";
  ChildOptions options = run.Options(command);
  switch (c.line) {
    case EarlyLine::kExitStatusVariable:
      options.environment.emplace_back("VELMORAT_EXIT_STATUS", "2");
      break;
    case EarlyLine::kTraceFile:
      options.arguments.insert(options.arguments.begin(),
                               {"--trace", run.directory.File("no-such-folder/trace.log")});
      break;
    case EarlyLine::kVerbose:
      options.arguments.insert(options.arguments.begin(), "-v");
      break;
  }
  return options;
}

void RunHeldAtItsEarlyLine(Stream stream, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const int signal : c.signals) {
      SCOPED_TRACE(What(c.line) + ", " +
                   (c.course == Course::kCommand   ? "a command"
                    : c.course == Course::kRefused ? "a refused command"
                                                   : "nothing owed") +
                   ", " + SignalName(signal));
      OwnRun run;
      std::unique_ptr<FullPipe> pipe;
      std::unique_ptr<HeldTerminal> terminal;
      BeforeTheRun before;
      if (stream == Stream::kFullPipe) {
        pipe = std::make_unique<FullPipe>();
        before.standardError = pipe->writeEnd();
      } else {
        terminal = std::make_unique<HeldTerminal>();
        ASSERT_TRUE(terminal->held()) << "Ctrl-S did not hold the terminal";
        before.standardError = terminal->slaveFd();
      }
      ChildOptions options = RunOptions(run, c);
      testing::Prepare(options, before);
      Child driver(options);
      ASSERT_TRUE(WaitUntilHeldOnAStandardStream(driver, 10 * testing::TimeScale()))
          << "the run was never held by its early line";
      ::kill(driver.pid(), signal);
      const ChildResult result = driver.Wait(10 * testing::TimeScale());
      EXPECT_EQ(run.peer.ReadFor(0.1), "") << "a frame went out";
      if (c.course == Course::kNothingOwed) {
        EXPECT_EQ(result.signal, signal);
        EXPECT_FALSE(result.exitStatus);
        EXPECT_FALSE(run.Record());
      } else {
        EXPECT_EQ(result.exitStatus, 128 + signal) << "signal " << result.signal;
        EXPECT_EQ(run.Record(), kRecord);
      }
      EXPECT_EQ(run.Strays(), std::vector<std::string>{});
    }
  }
}

// Each early line with each course, one signal each; the signal does not
// matter there, so the four take turns, and -v's command gets all four.
std::vector<Case> EachEarlyLineAndCourse(int turn) {
  const std::vector<int> some = {SIGTERM, SIGHUP, SIGUSR1, SIGRTMIN + 3};
  std::vector<Case> cases;
  for (const EarlyLine line :
       {EarlyLine::kExitStatusVariable, EarlyLine::kTraceFile, EarlyLine::kVerbose}) {
    for (const Course course : {Course::kCommand, Course::kRefused, Course::kNothingOwed}) {
      const bool everySignal = line == EarlyLine::kVerbose && course == Course::kCommand;
      cases.push_back(Case{
          line, course,
          everySignal ? some
                      : std::vector<int>{some[static_cast<std::size_t>(turn++) % some.size()]}});
    }
  }
  return cases;
}

TEST(EarlyLines, HeldByAFullPipe) {
  RunHeldAtItsEarlyLine(Stream::kFullPipe, EachEarlyLineAndCourse(0));
}

TEST(EarlyLines, HeldByATerminalOnHold) {
  RunHeldAtItsEarlyLine(Stream::kHeldTerminal, EachEarlyLineAndCourse(1));
}

}  // namespace
}  // namespace velmorat
