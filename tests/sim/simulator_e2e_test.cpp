// Runs the real velmorat-sim and plays the driver on the slave side of its
// pseudo-terminal with hand-made frames.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/register_bytes.h"
#include "tools/sim/options.h"

namespace velmorat::sim {
namespace {

using ::testing::HasSubstr;
using velmorat::testing::Child;
using velmorat::testing::ChildOptions;
using velmorat::testing::TemporaryDirectory;

using velmorat::testing::kArticleFrame;
using velmorat::testing::kTextLineFrame;

// The terminating newline is dropped and adds no empty entry at the end, so "a\nb\n" gives two
// lines. The tests' line counts rest on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// lstat looks at the link itself, not at what it points to. A link left behind after its
// pseudo-terminal is gone still counts as existing, so the checks for a removed link would catch
// it.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The driver's side of the line, opened through the simulator's --link.
class DriverSide {
 public:
  // The child starts alongside the test, so the link may not be there yet; it is looked for every
  // 10 ms for up to ten seconds. If it doesn't appear, the open fails, fd_ stays -1 and the caller
  // has to see that through open() before it sends.
  explicit DriverSide(const std::string& link) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Exists(link) && std::chrono::steady_clock::now() < deadline) ::poll(nullptr, 0, 10);
    fd_ = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ >= 0) {
      // Raw mode hands over each byte as it comes. In the terminal's usual line mode a lone answer
      // byte would be held back until a line end, 0x15 would by default act as the line-kill
      // character, and a CR on input would become a newline.
      termios settings{};
      ::tcgetattr(fd_, &settings);
      ::cfmakeraw(&settings);
      ::tcsetattr(fd_, TCSANOW, &settings);
    }
  }
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  DriverSide(const DriverSide&) = delete;
  DriverSide& operator=(const DriverSide&) = delete;
  ~DriverSide() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool open() const { return fd_ >= 0; }

  // A short write counts as a failure; the rest is not sent later. The assertion leaves this
  // method but not the calling test, which goes on to its next statement.
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The next answer byte, or nothing when none comes within a generous bound.
  std::optional<unsigned char> Answer() const {
    // A timeout, a failed read and a closed line all give nothing, which equals no byte, so the
    // caller's comparison fails instead of the test hanging.
    pollfd input{fd_, POLLIN, 0};
    if (::poll(&input, 1, 10000) != 1) return std::nullopt;
    unsigned char byte = 0;
    if (::read(fd_, &byte, 1) != 1) return std::nullopt;
    return byte;
  }

 private:
  int fd_ = -1;
};

// This only describes the command; the process starts when the result is given to Child or
// RunChild.
ChildOptions Simulator(std::vector<std::string> arguments) {
  return ChildOptions{VELMORAT_SIM_BINARY, std::move(arguments), {}, ""};
}

// With --count 2 the simulator ends by itself after the second transmission, so the test waits for
// its exit without sending a signal.
TEST(SimulatorE2eTest, NakOneRefusesTheFirstTransmissionAndAcceptsTheResend) {
  TemporaryDirectory directory;
  const auto link = directory.File("com2");
  Child simulator(Simulator({"--json", "--count", "2", "--answer", "nak:1", "--link", link}));
  {
    // The inner block closes the driver's side before the test waits for the simulator's exit.
    DriverSide driver(link);
    ASSERT_TRUE(driver.open());
    driver.Send(kTextLineFrame + "\r");
    EXPECT_EQ(driver.Answer(), 0x15);
    driver.Send(kTextLineFrame + "\r");
    EXPECT_EQ(driver.Answer(), 0x1B);
  }
  const auto result = simulator.Wait(20);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_FALSE(Exists(link));

  const auto lines = Lines(result.standardOutput);
  // Four lines: the serving line, one for each of the two transmissions, and the summary.
  ASSERT_EQ(lines.size(), 4u) << result.standardOutput;
  EXPECT_THAT(lines[0], HasSubstr("{\"serving\":\"/dev/pts/"));
  EXPECT_THAT(lines[0], HasSubstr("\"link\":\"" + link + "\""));
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const auto& line = lines[static_cast<std::size_t>(n)];
    EXPECT_THAT(line, HasSubstr("{\"n\":" + std::to_string(n) + ",\"raw\":\"02FE31303030"));
    // The 33 bytes run from 0x02 to the 0x03 that ends the frame; the CR sent behind them is not
    // counted.
    EXPECT_THAT(line, HasSubstr("\"bytes\":33,\"etx\":true"));
    EXPECT_THAT(line, HasSubstr("\"ok\":true,\"problem\":null,\"command\":\"text\""));
    EXPECT_THAT(line, HasSubstr("\"fields\":{\"cash\":1,\"message\":\"QUORVELANTIS\"}"));
    EXPECT_THAT(line, HasSubstr(n == 1 ? "\"answer\":\"NAK\"" : "\"answer\":\"ESC\""));
  }
  EXPECT_THAT(lines[3], HasSubstr("{\"summary\":{\"transmissions\":2,\"esc\":1,\"nak\":1,"));
}

// No --count is given here, so the simulator serves until the signal comes.
TEST(SimulatorE2eTest, StrictRegisterRefusesABadFrameAndEndsCleanlyOnSigterm) {
  TemporaryDirectory directory;
  const auto link = directory.File("com1");
  Child simulator(Simulator({"--answer", "bad", "--hex", "--link", link}));
  {
    DriverSide driver(link);
    ASSERT_TRUE(driver.open());
    auto broken = kTextLineFrame;
    // Index 32 holds the closing 0x03, so 31 is the second character of the pair. The first
    // character gives the low half and the second the high half: "9?" is 0x39 0x3F and reads 0xF9,
    // while '>' is 0x3E and makes it 0xE9, as the journal line below reports.
    broken[31] = '>';  // checksum pair "9>" instead of "9?"
    driver.Send(broken + "\r");
    EXPECT_EQ(driver.Answer(), 0x15);
    // A transmission may arrive in pieces; only the CR ends it.
    driver.Send(kTextLineFrame.substr(0, 10));
    driver.Send(kTextLineFrame.substr(10) + "\r");
    EXPECT_EQ(driver.Answer(), 0x1B);
  }
  // The simulator has to be alive still, or the exit status below would say nothing about how it
  // takes the signal.
  ASSERT_TRUE(simulator.Running());
  ::kill(simulator.pid(), SIGTERM);
  const auto result = simulator.Wait(20);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_FALSE(Exists(link));

  const auto lines = Lines(result.standardOutput);
  // Four lines also prove that the two pieces were journalled as one transmission; a cut between
  // them would add a fifth.
  ASSERT_EQ(lines.size(), 4u) << result.standardOutput;
  EXPECT_THAT(lines[0], HasSubstr("velmorat-sim: serving /dev/pts/"));
  EXPECT_THAT(lines[1], HasSubstr("#1 malformed: checksum pair says 0xE9, bytes give 0xF9 -> NAK | "
                                  "02 FE 31 30 30 30"));
  EXPECT_THAT(lines[2], HasSubstr("#2 text cash 1 \"QUORVELANTIS\" -> ESC | 02 FE"));
  // The end on a signal still says what the register did.
  EXPECT_EQ(lines[3],
            "velmorat-sim: 2 transmissions: 1 ESC, 1 NAK, 0 silent, 1 malformed; accepted 0 "
            "article lines (qty x price 0.00), 1 text line, 0 closings (payments 0.00), 0 empty "
            "commands");
}

// The number after "at": in a log line.
double LoggedAt(const std::string& line) {
  // The search runs from the end because the time is the last field of a line. The key with its
  // quotes and colon is five characters long, and stod stops at the closing brace. A line without
  // the key gives -1, which falls below any earlier moment and fails the order check.
  const auto at = line.rfind("\"at\":");
  return at == std::string::npos ? -1 : std::stod(line.substr(at + 5));
}

double MonotonicNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The log tells each transmission and each answer byte as they happen, on
// the clock the test reads too, and the bytes that never got their CR.
TEST(SimulatorE2eTest, LogTellsEachTransmissionAndAnswerByteWithItsMoment) {
  TemporaryDirectory directory;
  const auto link = directory.File("com2");
  const auto logPath = directory.File("sim.log");
  // Taken before the child starts, as "after" is taken once it has exited, so the two enclose
  // every moment in the log.
  const double before = MonotonicNow();
  Child simulator(Simulator({"--answer", "nak:1", "--link", link, "--log", logPath}));
  {
    DriverSide driver(link);
    ASSERT_TRUE(driver.open());
    driver.Send(kTextLineFrame + "\r");
    EXPECT_EQ(driver.Answer(), 0x15);
    driver.Send(kTextLineFrame + "\r");
    EXPECT_EQ(driver.Answer(), 0x1B);
    // These two bytes get no CR and must show up as "waiting" in the end event. The pause behind
    // them gives the simulator time to read them before the signal arrives.
    driver.Send("\x02\xFE");
    ::poll(nullptr, 0, 200);
  }
  ::kill(simulator.pid(), SIGTERM);
  const auto result = simulator.Wait(20);
  const double after = MonotonicNow();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const auto log = velmorat::testing::ReadFile(logPath);
  ASSERT_TRUE(log);
  const auto lines = Lines(*log);
  // Six lines: serving, then twice a transmission followed by its answer byte, then the end.
  ASSERT_EQ(lines.size(), 6u) << *log;
  // The number of the pseudo-terminal isn't known beforehand, so the path is taken from the
  // journal's first line, from "/dev/" to the end of that line.
  const auto served = Lines(result.standardOutput).front();
  EXPECT_THAT(lines[0], HasSubstr(R"({"event":"serving","path":")" +
                                  served.substr(served.find("/dev/")) + R"(","at":)"));
  const std::string frame =
      R"("frame":"02FE31303030202020202020202020205349544E414C4556524F55513132393F03",)"
      R"("bytes":33,"whole":true,)";
  EXPECT_THAT(lines[1], HasSubstr(R"({"event":"transmission","n":1,)" + frame +
                                  R"("answer":"NAK","esc":false,"at":)"));
  EXPECT_THAT(lines[2], HasSubstr(R"({"event":"answer","n":1,"byte":"15","at":)"));
  EXPECT_THAT(lines[3], HasSubstr(R"({"event":"transmission","n":2,)" + frame +
                                  R"("answer":"ESC","esc":true,"at":)"));
  EXPECT_THAT(lines[4], HasSubstr(R"({"event":"answer","n":2,"byte":"1B","at":)"));
  EXPECT_THAT(lines[5], HasSubstr(R"({"event":"end","waiting":"02FE","at":)"));
  // Starting from "before" ties the first line to the test's own clock. Equal moments are allowed,
  // going backwards is not.
  double previous = before;
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_GE(LoggedAt(line), previous);
    previous = LoggedAt(line);
  }
  EXPECT_LE(previous, after);
  // Without the log nothing else changes: standard output is the journal.
  EXPECT_THAT(result.standardOutput, HasSubstr("#2 text cash 1 \"QUORVELANTIS\" -> ESC"));
}

// A register at the wire's pace answers an article no sooner than its 82
// bytes, the CR and the ESC take at 9600 baud, ten bits each: 87.5 ms.
TEST(SimulatorE2eTest, PacedRegisterAnswersNoSoonerThanTheWireAllows) {
  const std::string& article = kArticleFrame;
  // The bound below counts 84 bytes, these 82 plus the CR and the ESC, and would be wrong for a
  // frame of another length.
  ASSERT_EQ(article.size(), 82u);
  TemporaryDirectory directory;
  const auto link = directory.File("com2");
  Child simulator(Simulator({"--pace", "--count", "1", "--link", link}));
  std::chrono::duration<double, std::milli> exchange{};
  {
    DriverSide driver(link);
    ASSERT_TRUE(driver.open());
    // The clock starts before the write, so a slow machine can only lengthen the measured time and
    // can't break the lower bound.
    const auto start = std::chrono::steady_clock::now();
    driver.Send(article + "\r");
    EXPECT_EQ(driver.Answer(), 0x1B);
    exchange = std::chrono::steady_clock::now() - start;
  }
  EXPECT_GE(exchange.count(), 84 * 10 * 1000.0 / 9600);
  const auto result = simulator.Wait(20);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_THAT(result.standardOutput, HasSubstr("#1 article cash 1 code \"133\""));
}

// The server side of a virtual machine's telnet serial port, as QEMU plays
// it: it listens, opens with its option negotiation and passes the guest's
// bytes through.
class TelnetServer {
 public:
  // The socket has to be listening before the simulator is started, so the server is built first.
  // A failure here is kept in bound_ and comes out when Accept returns false.
  explicit TelnetServer(const std::string& path) {
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminating zero; the zeroed address and the byte left free at the end provide
    // it. A longer path would be cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = ::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listening_, 1) == 0;
  }
  TelnetServer(const TelnetServer&) = delete;
  TelnetServer& operator=(const TelnetServer&) = delete;
  ~TelnetServer() {
    Close();
    if (listening_ >= 0) ::close(listening_);
  }

  // Must succeed before Send or Receive, which use the connection it stores.
  bool Accept() {
    pollfd incoming{listening_, POLLIN, 0};
    if (!bound_ || ::poll(&incoming, 1, 10000) != 1) return false;
    connection_ = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
  }

  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(connection_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What comes back within a short while after the first byte.
  std::string Receive() const {
    std::string received;
    // The first wait is long because the answer may take a while; each later one is 200 ms, so an
    // answer that comes in several reads is gathered whole and surplus bytes right behind it spoil
    // the comparison.
    for (int timeoutMs = 10000;; timeoutMs = 200) {
      pollfd input{connection_, POLLIN, 0};
      if (::poll(&input, 1, timeoutMs) != 1) return received;
      char buffer[64];
      const auto count = ::read(connection_, buffer, sizeof buffer);
      if (count <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(count));
    }
  }

  // Resetting the descriptor lets the test close the connection early and the destructor call this
  // again without a second close.
  void Close() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

 private:
  int listening_ = -1;
  int connection_ = -1;
  bool bound_ = false;
};

// Over --telnet a break is a telnet BREAK before the bytes behind it, a
// 0xFF answer byte goes doubled, the server's negotiation and a 0xFF of the
// guest's are told apart, and the server's close ends the simulator.
TEST(SimulatorE2eTest, TelnetCarriesBurstsAndBreaksAndEndsWithTheServer) {
  TemporaryDirectory directory;
  const auto path = directory.File("ttyS1.sock");
  TelnetServer server(path);
  Child simulator(
      Simulator({"--telnet", path, "--hex", "--answer", "break:1B,burst:15FF1B,break"}));
  ASSERT_TRUE(server.Accept());
  // The explicit length is needed because the negotiation contains zero bytes; without it the
  // string would end after the first eight.
  server.Send(std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12));
  server.Send(kTextLineFrame + "\r");
  EXPECT_EQ(server.Receive(), "\xFF\xF3\x1B");
  // The extra 0xFF behind the closing 0x03 is data from the guest: it has to reach the journal,
  // and it makes this transmission the one malformed in the summary.
  server.Send(kTextLineFrame + "\xFF\r");
  // Three scripted bytes, 15 FF 1B, become four on the wire because the 0xFF is doubled.
  EXPECT_EQ(server.Receive(), "\x15\xFF\xFF\x1B");
  server.Send(kTextLineFrame + "\r");
  // A break with no bytes behind it is just the two-byte telnet command.
  EXPECT_EQ(server.Receive(), "\xFF\xF3");
  server.Close();
  const auto result = simulator.Wait(20);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  const auto lines = Lines(result.standardOutput);
  ASSERT_EQ(lines.size(), 5u) << result.standardOutput;
  EXPECT_EQ(lines[0], "velmorat-sim: serving " + path);
  EXPECT_THAT(lines[1], HasSubstr("#1 text cash 1 \"QUORVELANTIS\" -> break, then 1B | 02 FE"));
  EXPECT_THAT(lines[2], HasSubstr("-> burst 15 FF 1B | 02 FE"));
  EXPECT_THAT(lines[2], HasSubstr("3F 03 FF"));
  EXPECT_THAT(lines[3], HasSubstr("#3 text cash 1 \"QUORVELANTIS\" -> break | 02 FE"));
  EXPECT_THAT(lines[4], HasSubstr("3 transmissions: 0 ESC, 0 NAK, 0 silent, 1 burst, 2 breaks, "
                                  "1 malformed; accepted 0 article lines"));
}

// In the driver's form: the version line, then the copyright, the licence
// and the warranty.
TEST(SimulatorE2eTest, VersionTellsTheLicence) {
  const auto result = velmorat::testing::RunChild(Simulator({"--version"}), 20);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "velmorat-sim " VELMORAT_VERSION_FOR_TESTS
                                   "\nCopyright (c) 2026 The velmorat developers"
                                   "\nReleased under the MIT licence: free to use, copy, change "
                                   "and share."
                                   "\nThere is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(result.standardError, "");
}

// Each usage error is one line on standard error in the form of other
// commands, status 2, nothing on standard output.
TEST(SimulatorE2eTest, UsageErrorsAreOneLineThatPointsToTheHelp) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  const std::string help = "; try 'velmorat-sim --help'\n";
  const std::vector<Case> cases = {
      {{"--x"}, "velmorat-sim: unrecognized option '--x'" + help},
      {{"--count"}, "velmorat-sim: option '--count' requires an argument" + help},
      {{"--json=1"}, "velmorat-sim: option '--json' doesn't allow an argument" + help},
      {{"com2"}, "velmorat-sim: extra operand 'com2'" + help},
      {{"--count", "0"},
       "velmorat-sim: --count wants a whole number of 1 or more, not \"0\"" + help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const auto result = velmorat::testing::RunChild(Simulator(c.words), 20);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, c.line);
    EXPECT_EQ(result.standardOutput, "");
  }
  // The printed help is compared with the text the simulator's own function returns, so rewording
  // it needs no change here.
  const auto help80 = velmorat::testing::RunChild(Simulator({"--help"}), 20);
  EXPECT_EQ(help80.exitStatus, 0);
  EXPECT_EQ(help80.standardOutput, HelpText());
}

// The missing link shows that the bad script was refused before any pseudo-terminal was offered.
TEST(SimulatorE2eTest, UsageErrorsStopBeforeTheLineIsOpened) {
  TemporaryDirectory directory;
  const auto result = velmorat::testing::RunChild(
      Simulator({"--answer", "nak:many", "--link", directory.File("com2")}), 20);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_THAT(result.standardError, HasSubstr("--answer \"nak:many\""));
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_FALSE(Exists(directory.File("com2")));
}

}  // namespace
}  // namespace velmorat::sim
