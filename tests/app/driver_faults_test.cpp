// A fault at each moment of a whole run, in a process of its own with the
// fault report and the run-end handlers in place: from the plan of a
// command to deliver or refuse until the record laid down is taken back
// after the register's ESC, the run leaves "KASA.ERR", whether the fault
// has its report (SIGSEGV, SIGBUS, SIGABRT, memory that ran out: status
// 255) or ends the process at once (SIGILL, SIGFPE, SIGTRAP, SIGSYS: the
// record laid down stays); after the take-back it leaves none. The fault is
// raised from the trace, at the line that marks the moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/driver.h"
#include "lifecycle/end_signals.h"
#include "lifecycle/unexpected_failure.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_line.h"
#include "tests/support/forked_ending.h"
#include "tests/support/register_bytes.h"
#include "tests/support/run_outcome.h"
#include "tests/support/sanitized_build.h"

namespace velmorat {
namespace {

using testing::ReadFile;
using testing::TemporaryDirectory;

using Ending = testing::ForkedEnding;

// What comes at the moment: a fault signal, or memory that runs out.
constexpr int kNoMemory = 0;

Ending RunFaultedAt(const std::string& directory, const std::string& command,
                    const std::string& moment, int fault) {
  return testing::EndingOfForked([&] {
    if (::chdir(directory.c_str()) != 0) return 90;
    // The report's text is the fault report's own test's.
    const int nowhere = ::open("/dev/null", O_WRONLY);
    if (nowhere < 0 || ::dup2(nowhere, STDOUT_FILENO) < 0) return 91;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const EndRequest endRequest = InstallEndSignalHandlers();
    InstallFaultReport();
    testing::FakeWire wire;
    wire.answers = {testing::kEscAnswer};
    wire.answerDelay = 0.05;
    DriverSetup setup;
    setup.arguments = ReadArguments({command});
    setup.streams.console.write = [](std::string_view) {};
    setup.streams.writeError = [](std::string_view) {};
    setup.ports.exchange.devices = {{{1, "/fake/com1"}, {2, "/fake/com2"}}};
    setup.ports.exchange.openLine = wire.Opener();
    setup.ports.exchange.clock = wire.Clock();
    setup.ports.exchange.sleep = wire.Sleep();
    setup.ports.exchange.endRequest = endRequest;
    wire.endRequested = [endRequest] { return endRequest.Requested(); };
    setup.trace = [&](std::string_view line) {
      if (line.substr(0, moment.size()) != moment) return;
      if (fault == kNoMemory) throw std::bad_alloc();
      ::raise(fault);
    };
    return DriveRun(setup);
  });
}

TEST(RunFault, EachFaultAtEachMomentOfTheRun) {
  constexpr char kArticle[] = "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2";
  struct Case {
    const char* what;
    const char* command;
    const char* moment;
    bool recordLeft;
  };
  const std::vector<Case> cases = {
      {"right after the record was laid down", kArticle, "KASA.ERR laid down", true},
      {"before the first byte", kArticle, "opened ", true},
      {"right after the frame went out", kArticle, "sent: ", true},
      // Read, not yet taken: the record laid down still stands for it.
      {"with the register's ESC read", kArticle, "received: 1B", true},
      {"after the record was taken back", kArticle, "KASA.ERR taken back", false},
      {"after the register accepted", kArticle, "accepted", false},
      {"a refusal, while it tells why", "1;2;1;133;100;Cola;5;2.25;0;3;1;1;2",
       "nothing sent:", true},
      {"the usage screen", "?", "usage screen", false},
  };
  struct Fault {
    int fault;
    bool reported;  // the fault report, status 255; else the process dies of it
  };
  const std::vector<Fault> faults = {
      {SIGSEGV, true}, {SIGBUS, true},  {SIGABRT, true},  {kNoMemory, true},
      {SIGILL, false}, {SIGFPE, false}, {SIGTRAP, false}, {SIGSYS, false},
  };
  for (const Fault& f : faults) {
    // The sanitizer's own handler takes a floating-point fault first and
    // ends the process with a report of its own.
    if (testing::kSanitizedBuild && f.fault == SIGFPE) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.fault == kNoMemory ? "no memory" : strsignal(f.fault)) + ", " +
                   c.what);
      const TemporaryDirectory directory;
      const Ending ending = RunFaultedAt(directory.path(), c.command, c.moment, f.fault);
      if (f.reported) {
        EXPECT_EQ(ending.exitStatus, kExitUnexpectedFailure);
      } else {
        EXPECT_EQ(ending.signal, f.fault);
      }
      const auto record = ReadFile(directory.File("KASA.ERR"));
      if (c.recordLeft) {
        EXPECT_EQ(record, testing::kRecord);
      } else {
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
