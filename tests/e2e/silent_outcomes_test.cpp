// Nothing that is not accepted looks accepted: every run the register did
// not take tells so on standard error in one line, a command that cannot
// reach any register is refused with the record, a device plugged in late
// in the window still takes the command, and a standard output that
// nobody reads holds no run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_watch.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FullPipe;
using testing::kCommand;
using testing::kNakAnswer;
using testing::kRecord;
using testing::Lines;
using testing::OwnRun;
using testing::Stopwatch;

// The outcomes that come quickly: each ends with its own line.
TEST(SilentOutcomes, EachNotAcceptedRunSaysSo) {
  enum class Way { kSevenRefusals, kSendFails, kSignal };
  struct Case {
    const char* what;
    Way way;
    int exitStatus;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"seven refusals", Way::kSevenRefusals, 0,
       "velmorat: COM2: not accepted: the register refused the frame 7 times; KASA.ERR left"},
      {"the register hangs up while the frame waits for room", Way::kSendFails, 0,
       "velmorat: COM2: not accepted: the frame could not be sent; KASA.ERR left"},
      {"SIGTERM during the wait", Way::kSignal, 128 + SIGTERM,
       "velmorat: COM2: not accepted: a signal asked the run to end before the register's "
       "answer; KASA.ERR left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnRun run;
    const std::string trace = run.directory.File("trace.log");
    ChildOptions options = run.Options(kCommand);
    options.environment.emplace_back("VELMORAT_TRACE", trace);
    if (c.way == Way::kSendFails) testing::ClogLine(run.peer.devicePath());
    Child driver(options);
    switch (c.way) {
      case Way::kSevenRefusals:
        for (int i = 0; i < 7; ++i) {
          ASSERT_TRUE(run.peer.ReadTransmission(10));
          run.peer.Send(kNakAnswer);
        }
        break;
      case Way::kSendFails:
        ASSERT_TRUE(testing::WaitForText(trace, "opened ", 10 * testing::TimeScale()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.peer.HangUp();
        break;
      case Way::kSignal:
        ASSERT_TRUE(run.peer.ReadTransmission(10));
        ::kill(driver.pid(), SIGTERM);
        break;
    }
    const ChildResult result = driver.Wait(10 * testing::TimeScale());
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(Lines(result.standardError), std::vector<std::string>{c.line});
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(run.Record(), kRecord);
  }
}

// The outcomes that take the whole window, side by side.
TEST(SlowSilentOutcomes, EachWindowThatPassesSaysWhy) {
  struct Case {
    const char* what;
    bool deviceThere;
    std::vector<std::string> lines;  // "<device>" stands for the device's path
  };
  const std::vector<Case> cases = {
      {"a register that never answers",
       true,
       {"velmorat: COM2: not accepted: no answer within the window after the latest "
        "transmission; KASA.ERR left"}},
      {"a device that never appears",
       false,
       {"velmorat: COM2: cannot use <device>: No such file or directory; trying again until the "
        "window ends",
        "velmorat: COM2: not accepted: the device was never opened, nothing was sent; KASA.ERR "
        "left"}},
  };
  std::vector<std::unique_ptr<OwnRun>> runs;
  std::vector<std::string> devices;
  const Stopwatch watch;
  for (const Case& c : cases) {
    auto& run = *runs.emplace_back(std::make_unique<OwnRun>());
    ChildOptions options = run.Options(kCommand);
    devices.push_back(c.deviceThere ? run.peer.devicePath() : run.directory.File("ttyUSB0"));
    options.environment[0].second = devices.back();
    run.driver.emplace(options);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const ChildResult result = runs[i]->driver->Wait(60);
    EXPECT_GE(watch.Seconds(), 25.0);
    EXPECT_LT(watch.Seconds(), 40.0);
    EXPECT_EQ(result.exitStatus, 0);
    std::vector<std::string> lines = cases[i].lines;
    for (std::string& line : lines) {
      if (const auto at = line.find("<device>"); at != std::string::npos) {
        line.replace(at, 8, devices[i]);
      }
    }
    EXPECT_EQ(Lines(result.standardError), lines);
    EXPECT_EQ(runs[i]->Record(), kRecord);
    EXPECT_LT(result.cpuSeconds, 2.0 * testing::TimeScale()) << "the run spun while it waited";
  }
}

// A command that no register can take is refused at once, with the
// record: a port without a device (no variable names one here) and a line
// that is no command. Port 0 is how a caller says "no register".
TEST(SilentOutcomes, CommandsThatReachNoRegister) {
  struct Case {
    const char* commandLine;
    const char* line;  // empty: a quiet end, no record
  };
  const std::vector<Case> cases = {
      {"2;3;1;X",
       "velmorat: nothing sent: port 3 has no device; set VELMORAT_COM3 to the device of "
       "COM3"},
      {"2;100;1;X", "velmorat: nothing sent: port 100 is none of the ports 1 to 99"},
      {"2;-1;1;X", "velmorat: nothing sent: port -1 is none of the ports 1 to 99"},
      {"hello", "velmorat: nothing sent: no field separator in the command"},
      {"1", "velmorat: nothing sent: no field separator in the command"},
      {"2;0;1;X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const testing::TemporaryDirectory directory;
    ChildOptions options;
    options.program = VELMORAT_BINARY;
    options.arguments = {c.commandLine};
    options.workingDirectory = directory.path();
    options.inheritEnvironment = false;
    const Stopwatch watch;
    const ChildResult result = testing::RunChild(options, 10 * testing::TimeScale());
    EXPECT_LT(watch.Seconds(), 2.0 * testing::TimeScale());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    const std::string line = c.line;
    if (line.empty()) {
      EXPECT_EQ(result.standardError, "");
      EXPECT_FALSE(testing::ReadFile(directory.File("KASA.ERR")));
    } else {
      EXPECT_EQ(Lines(result.standardError), std::vector<std::string>{line});
      EXPECT_EQ(testing::ReadFile(directory.File("KASA.ERR")), kRecord);
    }
  }
}

// The device is not there when the run starts, and is plugged in 3 s
// into the window: the run tries the open again, and the register takes
// the command.
TEST(SilentOutcomes, DeviceThatAppearsLateInTheWindow) {
  OwnRun run;
  const std::string device = run.directory.File("ttyUSB0");
  const std::string trace = run.directory.File("trace.log");
  ChildOptions options = run.Options(kCommand);
  options.environment[0].second = device;
  options.environment.emplace_back("VELMORAT_TRACE", trace);
  const Stopwatch watch;
  Child driver(options);
  testing::SleepUntil(watch, 3.0);
  EXPECT_TRUE(driver.Running());
  EXPECT_EQ(run.peer.ReadFor(0.0), "");
  std::filesystem::create_symlink(run.peer.devicePath(), device);
  const auto transmission = run.peer.ReadTransmission(5 * testing::TimeScale());
  ASSERT_TRUE(transmission) << "the run never opened the device that appeared";
  EXPECT_LT(watch.Seconds(), 3.5 + 0.5 * testing::TimeScale());
  EXPECT_EQ(testing::HexText(*transmission), testing::HexText(testing::CommandFrame() + "\r"));
  run.peer.Send(testing::kEscAnswer);
  const ChildResult result = driver.Wait(10);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Lines(result.standardError),
            std::vector<std::string>{"velmorat: COM2: cannot use " + device +
                                     ": No such file or directory; trying again until the window "
                                     "ends"});
  EXPECT_FALSE(run.Record()) << "an accepted command left the record";
  const auto log = testing::ReadFile(trace);
  ASSERT_TRUE(log);
  // About 3 s: a run that was slow to start (valgrind) counts its window
  // from its own start.
  EXPECT_TRUE(std::regex_search(*log, std::regex(" the device could be opened \\d\\.\\d{3} s into "
                                                 "the window\\n")))
      << *log;
  EXPECT_EQ(log->find("not accepted"), std::string::npos) << *log;
}

// Standard output a pipe that nobody reads: the usage screen is given up
// after its bound, the record of a command with a "?" is written all the
// same, and the run ends. The usage screen is some forty writes: once one
// of them has waited out the bound, the rest are dropped at once.
TEST(SilentOutcomes, StandardOutputThatNobodyReads) {
  struct Case {
    const char* commandLine;
    bool record;
  };
  for (const Case& c : {Case{"2;2;1;Any questions?", true}, Case{"?", false}}) {
    SCOPED_TRACE(c.commandLine);
    OwnRun run;
    FullPipe full;
    testing::BeforeTheRun before;
    before.standardOutput = full.writeEnd();
    ChildOptions options = run.Options(c.commandLine);
    testing::Prepare(options, before);
    const Stopwatch watch;
    const ChildResult result = testing::RunChild(options, 10 * testing::TimeScale());
    EXPECT_FALSE(result.timedOut) << "the run blocked on standard output";
    EXPECT_LT(watch.Seconds(), 1.5 * testing::TimeScale());
    EXPECT_EQ(result.signal, 0);
    if (c.record) {
      EXPECT_EQ(run.Record(), kRecord);
      EXPECT_EQ(Lines(result.standardError),
                std::vector<std::string>{"velmorat: nothing sent: the command line holds a \"?\", "
                                         "which shows the usage screen"});
    } else {
      EXPECT_FALSE(run.Record());
    }
    EXPECT_EQ(run.peer.ReadFor(0.0), "");
  }
}

}  // namespace
}  // namespace velmorat
