// The real Windows binary under wine on a port that does not move, on a
// run that is held up while the register answers, and on command lines
// that are refused before any port is touched.
//
// Ports are mapped the way a wine user maps them: a value of the prefix's
// Ports key (HKLM\Software\Wine\Ports, "COMn" = the device), which wine
// turns into the port when it next starts. The prefix is this program's
// own, so that waiting for its wine to stop waits for nobody else's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "tests/e2e/register_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/register_bytes.h"
#include "tests/support/run_outcome.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::kRecord;
using testing::PtyPair;
using testing::ReadFile;
using testing::RegisterPeer;
using testing::TemporaryDirectory;

namespace fs = std::filesystem;

// Wine starts in well under this on a prefix that is set up.
constexpr double kStartSeconds = 20.0;
// What a run may take at most: the lock wait, seven transmissions with
// their send bounds and windows, and the close's drain (the README's
// worst case).
constexpr double kWorstCaseSeconds = 25 + 7 * (25 + 25) + 2;

ChildOptions UnderWine(const std::vector<std::string>& arguments) {
  ChildOptions options;
  options.program = VELMORAT_WINE;
  options.arguments = arguments;
  options.environment = {{"WINEPREFIX", VELMORAT_WINE_STALL_PREFIX}, {"WINEDEBUG", "-all"}};
  return options;
}

ChildOptions Velmorat(const std::string& commandLine) {
  return UnderWine({VELMORAT_WINDOWS_BINARY, commandLine});
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Makes every write to the terminal wait: the other side reads nothing
// until it is full (about 20 KB), and its output is stopped as by the
// register's XOFF. The fill alone would not hold: the run's open discards
// what the terminal holds for output and so makes room again.
void StallOutput(const PtyPair& pty) {
  const int writer = ::open(pty.SlavePath().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (writer < 0)
    throw std::system_error(errno, std::generic_category(), "open " + pty.SlavePath());
  const std::string filler(512, 'x');
  for (;;) {
    if (::write(writer, filler.data(), filler.size()) < 0) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
  }
  ::close(writer);
  ASSERT_EQ(::tcflow(pty.SlaveFd(), TCOOFF), 0);
}

class WineStalls : public ::testing::Test {
 protected:
  // The first run of wine fills the prefix; the usage screen touches no
  // port.
  static void SetUpTestSuite() {
    const ChildResult result = RunChild(Velmorat("?"), 120);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  }

  // Maps a new COM port to `device` through the Ports key; wine makes the
  // port when it starts again, which the usage screen's run does.
  void MapPort(const std::string& device) {
    static int nextPort = 40;
    port_ = "COM" + std::to_string(nextPort++);
    const ChildResult added = RunChild(
        UnderWine({"reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", port_, "/d", device, "/f"}),
        kStartSeconds);
    ASSERT_EQ(added.exitStatus, 0) << added.standardError;
    ChildOptions stop = UnderWine({"-w"});
    stop.program = VELMORAT_WINESERVER;
    ASSERT_EQ(RunChild(stop, kStartSeconds).exitStatus, 0);
    ASSERT_EQ(RunChild(Velmorat("?"), kStartSeconds).exitStatus, 0);
    const fs::path link =
        fs::path(VELMORAT_WINE_STALL_PREFIX) / "dosdevices" / ("com" + port_.substr(3));
    std::error_code error;
    ASSERT_EQ(fs::read_symlink(link, error), fs::path(device)) << link << " " << error.message();
  }

  ChildOptions Driver(const std::string& commandLine) const {
    ChildOptions options = Velmorat(commandLine);
    options.environment.push_back({"VELMORAT_COM2", port_});
    options.environment.push_back({"VELMORAT_COM1", "COM99"});
    options.workingDirectory = directory_.path();
    return options;
  }

  std::optional<std::string> Record() const { return ReadFile(directory_.File("KASA.ERR")); }

  TemporaryDirectory directory_;
  std::string port_ = "COM98";
};

// A line that takes nothing holds the run for the send bound, not for ever:
// the run then ends with the record and says why, and nothing of the frame
// reaches the line later.
TEST_F(WineStalls, AStalledPortEndsTheRunWithinItsWorstCaseWithTheRecord) {
  PtyPair pty;
  StallOutput(pty);
  MapPort(pty.SlavePath());
  const auto start = std::chrono::steady_clock::now();
  const ChildResult result = RunChild(Driver("2;2;1;Quorvelantis"), kWorstCaseSeconds);
  const double elapsed = SecondsSince(start);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord);
  EXPECT_EQ(result.standardError,
            "velmorat: COM2: not accepted: the frame could not be sent; KASA.ERR left\n");
  // The send bound, and wine's start and end.
  EXPECT_GE(elapsed, 24.9);
  EXPECT_LT(elapsed, 25 + kStartSeconds);
  EXPECT_LT(result.cpuSeconds, 5.0) << "the stalled write was polled";
  ASSERT_EQ(::tcflow(pty.SlaveFd(), TCOON), 0);
  const std::string after = pty.Receive(0.5);
  EXPECT_EQ(after.find('\x02'), std::string::npos) << "the frame went out after the run gave up";
  std::printf("stalled port: the run took %.2f s, %.2f s of CPU\n", elapsed, result.cpuSeconds);
}

// A run held up (stopped) past its window while the register's ESC
// arrives takes the ESC when it goes on: the register took the command.
TEST_F(WineStalls, AnEscThatCameWhileTheRunWasStoppedAccepts) {
  RegisterPeer peer;
  MapPort(peer.devicePath());
  Child driver(Driver("2;2;1;Quorvelantis"));
  ASSERT_TRUE(peer.ReadTransmission(kStartSeconds));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(driver.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  peer.Send(testing::kEscAnswer);
  std::this_thread::sleep_for(std::chrono::milliseconds(27500) -
                              (std::chrono::steady_clock::now() - sent));
  ASSERT_EQ(::kill(driver.pid(), SIGCONT), 0);
  const ChildResult result = driver.Wait(kStartSeconds);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(Record());
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(peer.ReadFor(0.3), "") << "nothing may follow an accepted frame";
}

// A command that cannot be carried out as written is refused with the
// record and one line that says why, before any port is opened.
TEST_F(WineStalls, RefusedCommandsLeaveTheRecordAndOneLine) {
  struct Case {
    const char* commandLine;
    const char* told;
  };
  const Case cases[] = {
      {"hello", "nothing sent: no field separator in the command"},
      {"1", "nothing sent: no field separator in the command"},
      {"2;3;1;Hello",
       "nothing sent: port 3 has no device; set VELMORAT_COM3 to the device of COM3"},
      {"2;100;1;Hello", "nothing sent: port 100 is none of the ports 1 to 99"},
      {"2;-1;1;Hello", "nothing sent: port -1 is none of the ports 1 to 99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const ChildResult result = RunChild(Driver(c.commandLine), kStartSeconds);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(Record().has_value());
    EXPECT_EQ(Lines(result.standardError), 1u) << result.standardError;
    EXPECT_NE(result.standardError.find(c.told), std::string::npos) << result.standardError;
    std::remove(directory_.File("KASA.ERR").c_str());
  }
}

// --list-ports opens each port as a run would, without sharing, and closes
// it at once: a port that is mapped may be opened, one that is not is not
// there, and a network port is only named.
TEST_F(WineStalls, ListPortsJudgesEachPortByOpeningIt) {
  PtyPair pty;
  MapPort(pty.SlavePath());
  ChildOptions options = UnderWine({VELMORAT_WINDOWS_BINARY, "-d", port_, "--list-ports"});
  options.environment.push_back({"VELMORAT_COM2", port_});
  options.environment.push_back({"VELMORAT_COM1", "COM99"});
  options.environment.push_back({"VELMORAT_COM3", "socket://127.0.0.1:1"});
  options.workingDirectory = directory_.path();
  const ChildResult result = RunChild(options, kStartSeconds);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string& shown = result.standardOutput;
  for (const std::string& line :
       std::vector<std::string>{"COM1 COM99 (VELMORAT_COM1) (not there)\r\n",
                                "COM2 " + port_ + " (VELMORAT_COM2) (this user may open it)\r\n",
                                "COM3 socket://127.0.0.1:1 (VELMORAT_COM3) (network port)\r\n",
                                "--device " + port_ + " (this user may open it)\r\n"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in:\n" << shown;
  }
  EXPECT_FALSE(Record());
}

}  // namespace
}  // namespace velmorat
