// A signal at each moment of a whole run, in a process of its own with the
// run-end handlers in place: the run leaves "KASA.ERR" and ends with 128 + N
// exactly while the command is on its way; once the register has accepted
// the run stays a success; with nothing to deliver the signal ends it as it
// ends any program. The signal is raised from the trace, at the line that
// marks the moment, so each case hits its moment exactly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/driver.h"
#include "lifecycle/end_signals.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_line.h"
#include "tests/support/forked_ending.h"
#include "tests/support/register_bytes.h"
#include "tests/support/run_outcome.h"

namespace velmorat {
namespace {

using testing::ReadFile;
using testing::TemporaryDirectory;

using Ending = testing::ForkedEnding;

// Runs the driver on `arguments` in a child process in `directory`, with
// `earlyLine` (if any) as a line main() met before the run, raising
// `signal` when the trace reaches a line that starts with `moment`.
Ending RunSignalledAt(const std::string& directory, const std::vector<std::string>& arguments,
                      const std::string& earlyLine, const std::string& moment, int signal,
                      double answerDelay) {
  return testing::EndingOfForked([&] {
    if (::chdir(directory.c_str()) != 0) return 90;
    const EndRequest endRequest = InstallEndSignalHandlers();
    testing::FakeWire wire;
    wire.answers = {testing::kEscAnswer};
    wire.answerDelay = answerDelay;
    DriverSetup setup;
    setup.arguments = ReadArguments(arguments);
    if (!earlyLine.empty()) setup.streams.earlyErrorLines.push_back(earlyLine);
    setup.streams.console.write = [](std::string_view) {};
    setup.streams.writeError = [](std::string_view) {};
    setup.ports.exchange.devices = {{{1, "/fake/com1"}, {2, "/fake/com2"}}};
    setup.ports.exchange.openLine = wire.Opener();
    setup.ports.exchange.clock = wire.Clock();
    setup.ports.exchange.sleep = wire.Sleep();
    setup.ports.exchange.endRequest = endRequest;
    wire.endRequested = [endRequest] { return endRequest.Requested(); };
    setup.trace = [&](std::string_view line) {
      if (line.substr(0, moment.size()) == moment) ::raise(signal);
    };
    // The run decides how it ends, the handler only notes the signal.
    return DriveRun(setup);
  });
}

TEST(RunEnd, EachSignalAtEachMomentOfTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* moment;
    bool delivering;  // else: accepted (status 0) or nothing to deliver
    bool accepted;
    double answerDelay = 0.5;  // from the frame to the register's ESC
    const char* earlyLine = "";
  };
  const std::string refused = "1;2;1;133;100;Cola;5;2.25;0;3;1;1;2";
  // A line that main() met before the run, told first: standard error may
  // hold the run there, and what the run owes is known by then.
  const char* early = "VELMORAT_EXIT_STATUS is neither 0 nor 1; the default exit statuses stay";
  const std::vector<Case> cases = {
      {"right after the frame went out", {"2;2;1;Hello"}, "sent: ", true, false},
      // The ESC is in the line's queue when the signal comes: the register
      // took the command, and the caller must not register it again.
      {"with the register's ESC already waiting", {"2;2;1;Hello"}, "sent: ", false, true, 0.0},
      {"after the register accepted", {"2;2;1;Hello"}, "accepted", false, true},
      {"a refusal, while it tells why", {refused}, "nothing sent:", true, false},
      {"the usage screen", {"?"}, "usage screen", false, false},
      {"a quiet end", {"2;0;1;Hello"}, "nothing to send", false, false},
      {"a port without its device", {"2;3;1;Hello"}, "nothing sent: port 3", true, false},
      {"a command, at its first line", {"2;2;1;Hello"}, "velmorat ", true, false},
      {"a command, at a line met before the run",
       {"2;2;1;Hello"},
       "VELMORAT_EXIT",
       true,
       false,
       0.5,
       early},
      {"a refusal, at its first line", {refused}, "velmorat ", true, false},
      {"a refusal, at a line met before the run",
       {refused},
       "VELMORAT_EXIT",
       true,
       false,
       0.5,
       early},
      {"options in error with a command, at their first line",
       {"--no-such-option", "2;2;1;Hello"},
       "velmorat ",
       true,
       false},
      {"the usage screen, at its first line", {"?"}, "velmorat ", false, false},
      {"a dry run, at its first line", {"--dry-run", "2;2;1;Hello"}, "velmorat ", false, false},
      {"options in error under a dry run, at their first line",
       {"--dry-run", "--no-such-option", "2;2;1;Hello"},
       "velmorat ",
       false,
       false},
      {"a question, at a line met before the run",
       {"--version"},
       "VELMORAT_EXIT",
       false,
       false,
       0.5,
       early},
  };
  for (const int signal : {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
                           SIGIO, SIGPWR, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", " + c.what);
      const TemporaryDirectory directory;
      const Ending ending = RunSignalledAt(directory.path(), c.arguments, c.earlyLine, c.moment,
                                           signal, c.answerDelay);
      const auto record = ReadFile(directory.File("KASA.ERR"));
      if (c.delivering) {
        EXPECT_EQ(ending.exitStatus, 128 + signal);
        EXPECT_EQ(record, testing::kRecord);
      } else if (c.accepted) {
        EXPECT_EQ(ending.exitStatus, 0);
        EXPECT_FALSE(record);
      } else {
        EXPECT_EQ(ending.signal, signal);
        EXPECT_FALSE(record);
      }
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        names.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(names, record ? std::vector<std::string>{"KASA.ERR"} : std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace velmorat
