// Which devices the ports name: COM3 to COM99 by their variables, and the
// run's own terminal, which is never a register line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

using testing::Accepted;
using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::CommandFrame;
using testing::FaultRun;
using testing::HexText;
using testing::kEscAnswer;
using testing::kRecord;
using testing::Lines;
using testing::PtyPair;
using testing::RunChild;
using testing::Stopwatch;

class Ports : public FaultRun {};

TEST_F(Ports, PortsPastComTwoGoWhereTheirVariableSays) {
  struct Case {
    const char* commandLine;
    const char* variable;
  };
  for (const Case& c : {Case{"2;3;1;Quorvelantis", "VELMORAT_COM3"},
                        Case{"2;42;1;Quorvelantis", "VELMORAT_COM42"}}) {
    SCOPED_TRACE(c.commandLine);
    ChildOptions options = Driver(c.commandLine);
    options.environment = {{c.variable, peer_.devicePath()},
                           {"VELMORAT_COM2", "/nonexistent/velmorat-com2"}};
    Child driver(options);
    const auto transmission = peer_.ReadTransmission(10);
    ASSERT_TRUE(transmission);
    EXPECT_EQ(HexText(*transmission), HexText(CommandFrame() + "\r"));
    peer_.Send(kEscAnswer);
    const ChildResult result = driver.Wait(10);
    EXPECT_TRUE(Accepted(result, Record()));
  }
}

// Without its variable a port past COM2 sends nothing and leaves the
// record, as does a port that is none of 1 to 99, and the one who set up
// the till hears which variable is missing. Port 0 stays quiet.
TEST_F(Ports, APortWithoutADeviceSendsNothing) {
  struct Case {
    const char* commandLine;
    std::vector<std::string> errorLines;
    bool record;
  };
  const std::vector<Case> cases = {
      {"2;3;1;Quorvelantis",
       {"velmorat: nothing sent: port 3 has no device; set VELMORAT_COM3 to the device of COM3"},
       true},
      {"2;99;1;Quorvelantis",
       {"velmorat: nothing sent: port 99 has no device; set VELMORAT_COM99 to the device of "
        "COM99"},
       true},
      {"2;0;1;Quorvelantis", {}, false},
      {"2;100;1;Quorvelantis",
       {"velmorat: nothing sent: port 100 is none of the ports 1 to 99"},
       true},
      {"2;-3;1;Quorvelantis",
       {"velmorat: nothing sent: port -3 is none of the ports 1 to 99"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    std::remove(directory_.File("KASA.ERR").c_str());
    ChildOptions options = Driver(c.commandLine);
    options.environment.emplace_back("VELMORAT_COM3", "");  // set but empty: names nothing
    // Near misses of a port's name name no port.
    for (const char* nearMiss : {"VELMORAT_COM03", "VELMORAT_COM099", "VELMORAT_COM3X",
                                 "VELMORAT_COM+3", "VELMORAT_COM"}) {
      options.environment.emplace_back(nearMiss, peer_.devicePath());
    }
    const ChildResult result = RunChild(options, 10);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(Lines(result.standardError), c.errorLines);
    if (c.record) {
      EXPECT_EQ(Record(), kRecord);
    } else {
      EXPECT_FALSE(Record());
    }
  }
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

// The run's exit code as a session leader whose controlling terminal is
// `terminal`, the driver a background job there with `terminal` as COM2.
// 100: the driver was stopped; 101: killed; 102: the terminal's settings
// changed.
int RunAsBackgroundJobOf(const std::string& terminal, const std::string& directory) {
  const std::string binary = VELMORAT_BINARY;
  const std::string com2 = "VELMORAT_COM2=" + terminal;
  const std::string com1 = "VELMORAT_COM1=/nonexistent/velmorat-com1";
  const std::string command = testing::kCommand;
  std::vector<char*> arguments = {const_cast<char*>(binary.c_str()),
                                  const_cast<char*>(command.c_str()), nullptr};
  std::vector<char*> environment = {const_cast<char*>(com2.c_str()),
                                    const_cast<char*>(com1.c_str()), nullptr};
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setsid();
    const int fd = ::open(terminal.c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(103);
    termios before{};
    ::tcgetattr(fd, &before);
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);  // a background job of that terminal
      if (::chdir(directory.c_str()) != 0) ::_exit(104);
      ::execve(arguments[0], arguments.data(), environment.data());
      ::_exit(127);
    }
    ::setpgid(job, job);
    int status = 0;
    while (::waitpid(job, &status, WUNTRACED) < 0) {
    }
    if (WIFSTOPPED(status)) {
      ::kill(job, SIGKILL);
      ::_exit(100);
    }
    termios after{};
    ::tcgetattr(fd, &after);
    if (std::memcmp(&before, &after, sizeof before) != 0) ::_exit(102);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 101);
  }
  int status = 0;
  while (::waitpid(leader, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A caller that hands the driver its own terminal as the port: the driver
// neither stops as a background job that touches its terminal, nor changes
// the terminal's settings, nor writes to it; the run ends at once with the
// record, since waiting cannot make it another terminal.
TEST_F(Ports, SlowTheRunsOwnTerminalIsNoRegisterLine) {
  PtyPair terminal;
  const Stopwatch watch;
  EXPECT_EQ(RunAsBackgroundJobOf(terminal.SlavePath(), directory_.path()), 0);
  EXPECT_EQ(Record(), kRecord);
  EXPECT_LT(watch.Seconds(), 5.0 * testing::TimeScale());
  EXPECT_EQ(terminal.Receive(0.2), "") << "the driver wrote to the user's terminal";
}

}  // namespace
}  // namespace velmorat
