// Signals that reach the driver: the interrupt keys change nothing; the
// signals that end a run leave the record exactly when the register has
// not accepted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FaultRun;
using testing::kCommand;
using testing::kEscAnswer;
using testing::Stopwatch;

class FaultSignals : public FaultRun {
 protected:
  // Names the run left in its directory besides the record.
  std::vector<std::string> Strays() const {
    std::vector<std::string> strays;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "KASA.ERR") strays.push_back(name);
    }
    return strays;
  }
};

// The interrupt keys are off for the whole run: the run goes on, sends
// nothing more, and a later ESC still accepts the frame.
TEST_F(FaultSignals, InterruptKeysDuringTheWaitHaveNoEffect) {
  struct Case {
    const char* what;
    std::vector<int> signals;
  };
  const std::vector<Case> cases = {
      {"SIGINT", {SIGINT, SIGINT, SIGINT}},
      {"SIGQUIT", {SIGQUIT, SIGQUIT}},
      {"both", {SIGINT, SIGQUIT, SIGINT, SIGQUIT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child driver(Driver(kCommand));
    ASSERT_TRUE(peer_.ReadTransmission(10));
    for (const int signal : c.signals) {
      ::kill(driver.pid(), signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(peer_.ReadFor(0.3), "");
    ASSERT_TRUE(driver.Running()) << "a signal stopped the run";
    peer_.Send(kEscAnswer);
    const ChildResult result = driver.Wait(10);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_FALSE(Record());
  }
}

// What supervisors, `timeout` and a closing terminal send.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2};

// A run ended before the register accepted leaves the record, says so in
// its status, and gives the port back at once: the next run does not wait
// out the 25 s that it allows another holder.
TEST_F(FaultSignals, EndedBeforeTheAnswerLeavesTheRecord) {
  for (const int signal : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal));
    {
      Child driver(Driver(kCommand));
      ASSERT_TRUE(peer_.ReadTransmission(10));
      const Stopwatch watch;
      ::kill(driver.pid(), signal);
      const ChildResult result = driver.Wait(10);
      EXPECT_LT(watch.Seconds(), 2.0);
      EXPECT_EQ(result.exitStatus, 128 + signal);
      EXPECT_EQ(result.standardError,
                "velmorat: COM2: not accepted: a signal asked the run to end before the "
                "register's answer; KASA.ERR left\n");
      EXPECT_EQ(Record(), testing::kRecord) << "an ended run looked like success";
    }
    std::filesystem::remove(directory_.File("KASA.ERR"));
    const Stopwatch watch;
    Child next(Driver(kCommand));
    ASSERT_TRUE(peer_.ReadTransmission(10));
    EXPECT_LT(watch.Seconds(), 5.0) << "the next run waited for a port nobody holds";
    peer_.Send(kEscAnswer);
    EXPECT_EQ(next.Wait(10).exitStatus, 0);
    EXPECT_FALSE(Record());
    EXPECT_EQ(Strays(), std::vector<std::string>{});
  }
}

// Ended while its frame cannot leave (the register reads nothing): the
// queued bytes are thrown away, not waited for, and the record is left.
TEST_F(FaultSignals, EndedDuringAStalledSendDoesNotWaitForTheLine) {
  testing::ClogLine(peer_.devicePath());
  const std::string trace = directory_.File("trace.log");
  auto options = Driver(kCommand);
  options.environment.emplace_back("VELMORAT_TRACE", trace);
  Child driver(options);
  // The run is on its way once it has the line; a fixed pause would not
  // tell that on a slow machine.
  ASSERT_TRUE(testing::WaitForText(trace, "opened ", 10 * testing::TimeScale()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(driver.Running());
  const Stopwatch watch;
  ::kill(driver.pid(), SIGTERM);
  const ChildResult result = driver.Wait(10 * testing::TimeScale());
  EXPECT_LT(watch.Seconds(), 2.0 * testing::TimeScale());
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
  EXPECT_EQ(Record(), testing::kRecord);
  // The trace tells why the run was not accepted, in a line of its own form.
  const auto log = testing::ReadFile(trace);
  ASSERT_TRUE(log);
  EXPECT_TRUE(std::regex_search(
      *log, std::regex("\\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6} velmorat\\[\\d+\\] "
                       "COM2: not accepted: a signal asked the run to end before the "
                       "register's answer; KASA.ERR left\\n")))
      << *log;
  EXPECT_NE(log->find(" signal 15 asked the run to end\n"), std::string::npos) << *log;
}

// With nothing to deliver (here the usage screen, held by a full output
// pipe) a signal ends the run as it ends any program: no record.
TEST_F(FaultSignals, NothingToDeliverEndsAsTheSignalSays) {
  const std::string fifo = directory_.File("screen");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const std::string chunk(4096, 's');
  while (::write(reader, chunk.data(), chunk.size()) > 0) {
  }
  for (const int signal : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal));
    ChildOptions options = Driver("?");
    options.arguments = {"-c", "exec \"$0\" \"$@\" > screen", options.program, "?"};
    options.program = "/bin/sh";
    Child driver(options);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(driver.Running());
    ::kill(driver.pid(), signal);
    const ChildResult result = driver.Wait(10);
    EXPECT_EQ(result.signal, signal);
    EXPECT_FALSE(Record());
  }
  ::close(reader);
}

// A signal the caller started the run with ignored (nohup, say) stays
// ignored: the run goes on to its answer.
TEST_F(FaultSignals, SignalIgnoredByTheCallerStaysIgnored) {
  ChildOptions options = Driver(kCommand);
  options.arguments = {"-c", "trap '' HUP TERM; exec \"$0\" \"$@\"", options.program, kCommand};
  options.program = "/bin/sh";
  Child driver(options);
  ASSERT_TRUE(peer_.ReadTransmission(10));
  ::kill(driver.pid(), SIGHUP);
  ::kill(driver.pid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(driver.Running());
  peer_.Send(kEscAnswer);
  EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  EXPECT_FALSE(Record());
}

// SIGKILL cannot be caught: the record laid down stays, and the status
// tells the caller.
TEST_F(FaultSignals, KilledRunReleasesThePort) {
  {
    Child driver(Driver(kCommand));
    ASSERT_TRUE(peer_.ReadTransmission(10));
    ::kill(driver.pid(), SIGKILL);
    const ChildResult result = driver.Wait(10);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_FALSE(result.exitStatus);
    EXPECT_EQ(Record(), testing::kRecord);
  }
  const Stopwatch watch;
  Child next(Driver(kCommand));
  ASSERT_TRUE(peer_.ReadTransmission(10));
  EXPECT_LT(watch.Seconds(), 5.0);
  peer_.Send(kEscAnswer);
  EXPECT_EQ(next.Wait(10).exitStatus, 0);
}

}  // namespace
}  // namespace velmorat
