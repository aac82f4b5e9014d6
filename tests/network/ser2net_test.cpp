// The real driver through ser2net, on 127.0.0.1, to the register simulator
// on a pseudo-terminal: ser2net runs with the configuration the docs give
// (docs/ser2net.yaml), its port and serial device put in for each test.
// Skipped without ser2net, unless VELMORAT_NETWORK_TEST_REQUIRED=1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/ser2net_desk.h"
#include "tests/support/child_process.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::ReadFile;
using testing::TemporaryDirectory;
using namespace network_testing;

// Expected where no usable line was ever had: the server is down or refuses the settings, and no
// frame reached the register.
constexpr int kExitDeviceUnusable = 69;
// Expected where the frame went out but no acceptance came back: NAKs to the end, silence, or a
// connection lost while waiting.
constexpr int kExitNotAccepted = 74;

// The desk, run with the Linux driver.
class NetworkRegister : public Ser2netDesk {
 public:
  using Ser2netDesk::Ser2netDesk;

  // Runs one register command. The -v matters to the tests, since SentHex and the checks on
  // messages read what it adds to standard error.
  ChildResult Run(const std::string& command, double timeoutSeconds, const std::string& device = "",
                  bool asNobody = false) const {
    ChildOptions options;
    options.program = VELMORAT_BINARY;
    options.arguments = {"--exit-status", "-v", command};
    if (asNobody) {
      // setpriv's own options and the driver's path go in front of the arguments already there,
      // giving: setpriv, the ids, the driver, --exit-status, -v, command. The ids match the owner
      // OpenToNobody gives the directory.
      options.arguments.insert(options.arguments.begin(), {"--reuid=65534", "--regid=65534",
                                                           "--clear-groups", VELMORAT_BINARY});
      options.program = "/usr/bin/setpriv";
    }
    return RunDriver(options, timeoutSeconds, device);
  }

  // The driver with `arguments` alone.
  ChildResult RunWith(const std::vector<std::string>& arguments, double timeoutSeconds) const {
    // Neither --exit-status nor -v is added here, so a test sees what the given arguments do by
    // themselves.
    ChildOptions options;
    options.program = VELMORAT_BINARY;
    options.arguments = arguments;
    return RunDriver(options, timeoutSeconds);
  }
};

const char* const kArticle = "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2";

TEST(Ser2netTest, AnArticleIsAcceptedAndArrivesByteForByte) {
  NEED_SER2NET();
  NetworkRegister desk("esc");
  const ChildResult run = desk.Run(kArticle, 40);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  const std::vector<std::string> frames = LoggedFrames(desk.Log());
  // ASSERT, because frames[0] is read next and must exist.
  ASSERT_EQ(frames.size(), 1U) << desk.Log();
  // Compares the two ends of the chain: what the driver says it sent and what the simulator says
  // it got. A byte changed, lost or added by the server on the way would differ here.
  EXPECT_EQ(frames[0], SentHex(run.standardError)) << run.standardError;
  EXPECT_NE(run.standardError.find("network port 127.0.0.1:" + std::to_string(desk.Port())),
            std::string::npos)
      << run.standardError;
}

// One script for the simulator and what the driver must make of it. `transmissions` counts the
// first frame and its resends; the two bounds in seconds tell a prompt verdict from one reached by
// waiting out the window.
struct AnswerCase {
  std::string name;
  std::string answers;
  int exitStatus;
  bool recordLeft;
  int transmissions;
  double atLeastSeconds;
  double atMostSeconds;
  NetworkRegister::Kind kind = NetworkRegister::Kind::kRawTcp;
};

// GoogleTest finds this by argument type and prints the row's name in its messages, instead of the
// raw bytes of the struct.
void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

class Ser2netAnswersTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Ser2netAnswersTest, TheRegistersAnswersDecideAsOnALocalLine) {
  NEED_SER2NET();
  const AnswerCase& row = GetParam();
  NetworkRegister desk(row.answers, row.kind);
  // The clock starts after the desk is up, so the seconds spent starting the simulator and ser2net
  // do not count against the bounds.
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, row.exitStatus) << run.standardError;
  EXPECT_EQ(desk.RecordLeft(), row.recordLeft);
  EXPECT_EQ(desk.Transmissions(), row.transmissions) << desk.Log();
  EXPECT_GE(took, row.atLeastSeconds);
  EXPECT_LE(took, row.atMostSeconds);
}

// With nak:2 the exchange is frame, NAK, frame, NAK, frame, ESC: three transmissions and success.
// With nak:20 the register would go on refusing, and the driver gives up after the seventh frame.
// Silence brings no resend: one frame, then a wait of at least 24.5 seconds. The RFC 2217 rows
// repeat raw TCP ones with the same numbers, as the kind of port must not change the verdict.
INSTANTIATE_TEST_SUITE_P(
    Answers, Ser2netAnswersTest,
    ::testing::Values(AnswerCase{"NakTwiceThenEsc", "nak:2", 0, false, 3, 0, 10},
                      AnswerCase{"SevenNaks", "nak:20", kExitNotAccepted, true, 7, 0, 10},
                      // 0xFF and 0x00 are bytes like any other on raw TCP.
                      AnswerCase{"ByteFFThenEsc", "burst:FF001B", 0, false, 1, 0, 10},
                      AnswerCase{"Silence", "silent", kExitNotAccepted, true, 1, 24.5, 40},
                      // The NAK asks again; the ESC behind it answered no
                      // transmission, the one after the resend accepts.
                      AnswerCase{"NakAndEscInOneBurstThenEsc", "burst:151B,esc", 0, false, 2, 0,
                                 10},
                      AnswerCase{"Rfc2217SevenNaks", "nak:20", kExitNotAccepted, true, 7, 0, 10,
                                 NetworkRegister::Kind::kRfc2217},
                      AnswerCase{"Rfc2217Silence", "silent", kExitNotAccepted, true, 1, 24.5, 40,
                                 NetworkRegister::Kind::kRfc2217},
                      AnswerCase{"Rfc2217NakAndEscInOneBurstThenEsc", "burst:151B,esc", 0, false, 2,
                                 0, 10, NetworkRegister::Kind::kRfc2217}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// The rules that hold for both kinds of network port.
class Ser2netKindTest : public ::testing::TestWithParam<NetworkRegister::Kind> {};

// GoogleTest takes letters, digits and underscores in a parameter's name, so the kinds get plain
// words.
std::string KindName(const ::testing::TestParamInfo<NetworkRegister::Kind>& info) {
  return info.param == NetworkRegister::Kind::kRawTcp ? "RawTcp" : "Rfc2217";
}

// Each TEST_P of Ser2netKindTest runs once on raw TCP and once on RFC 2217, including those
// defined further down.
INSTANTIATE_TEST_SUITE_P(Kinds, Ser2netKindTest,
                         ::testing::Values(NetworkRegister::Kind::kRawTcp,
                                           NetworkRegister::Kind::kRfc2217),
                         KindName);

TEST_P(Ser2netKindTest, AStoppedServerIsWaitedForThenTheDeviceIsUnusable) {
  NEED_SER2NET();
  NetworkRegister desk("esc", GetParam());
  // Only the server goes away. The simulator stays up with its log, so the zero transmissions
  // below are a real observation.
  desk.StopServer();
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, kExitDeviceUnusable) << run.standardError;
  EXPECT_TRUE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 0);
  // A refused connection is tried again until the window ends, so the failure may not come early.
  EXPECT_GE(took, 24.5);
  EXPECT_NE(run.standardError.find("connection refused"), std::string::npos) << run.standardError;
}

TEST(Ser2netTest, AServerStartedWithinTheWindowTakesTheCommand) {
  NEED_SER2NET();
  NetworkRegister desk("esc");
  desk.StopServer();
  // The server comes up about 1.5 seconds into the driver's run, which has begun against a closed
  // port by then.
  std::thread starter([&desk] {
    Pause(1500);
    desk.StartServer();
  });
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  // Joined before the desk is looked at or destroyed, since the thread works on it by reference.
  starter.join();
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 1);
}

TEST(Ser2netTest, APortInUseByAnotherClientIsWaitedFor) {
  NEED_SER2NET();
  NetworkRegister desk("esc");
  // The other client already holds the port when the constructor returns, and lets go about 3
  // seconds later.
  const OtherClient other(desk.Port(), 3000);
  ASSERT_TRUE(other.Connected());
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 1);
  // Half a second less than the hold, as the hold's clock starts slightly before the test's. An
  // earlier end would mean the driver did not wait for the port.
  EXPECT_GE(took, 2.5);
  // Below the 24.5 seconds of a full window, so the driver must have got in once the port came
  // free.
  EXPECT_LE(took, 20);
}

TEST_P(Ser2netKindTest, BackToBackRunsOnOnePortAreBothAccepted) {
  NEED_SER2NET();
  // The one NAK applies to each command anew: frame, NAK, frame, ESC for the first run and again
  // for the second, which makes the four transmissions expected below.
  NetworkRegister desk("nak:1", GetParam());
  // The second run starts as soon as the first has exited, so it also meets a server that may
  // still be letting go of the first connection.
  for (const char* command : {"2;2;1;First", "2;2;1;Second"}) {
    const ChildResult run = desk.Run(command, 40);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  }
  EXPECT_FALSE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 4);
}

// The port's lock file, left by a run as root, serves a run as another user
// all the same: it is opened for its lock alone.
TEST(Ser2netTest, ALockFileLeftByAnotherUserServesAsWell) {
  NEED_SER2NET();
  if (::geteuid() != 0 || !Exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "changing to another user needs root and setpriv";
  NetworkRegister desk("esc");
  // Has to come before the runs: the second one works in this directory as user 65534 and could
  // not write in a directory private to root.
  desk.OpenToNobody();
  const ChildResult first = desk.Run("2;2;1;Root", 40);
  EXPECT_EQ(first.exitStatus, 0) << first.standardError;
  // The empty device stands for the desk's own, so both runs use the same port and meet over the
  // same lock.
  const ChildResult second = desk.Run("2;2;1;Nobody", 40, "", true);
  EXPECT_EQ(second.exitStatus, 0) << second.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 2);
}

TEST_P(Ser2netKindTest, AConnectionLostAfterTheFrameIsAHangUpAtOnce) {
  NEED_SER2NET();
  // A silent register keeps the driver waiting for an answer, so the connection is sure to be lost
  // in the middle of that wait.
  NetworkRegister desk("silent", GetParam());
  std::thread killer([&desk] {
    // Waits until the simulator has logged the frame, so the server dies after the transmission
    // and not before it. The deadline lets the thread end even if no frame ever comes.
    const double deadline = Now() + 20;
    while (desk.Transmissions() == 0 && Now() < deadline) Pause(10);
    desk.KillServer();
  });
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  killer.join();
  EXPECT_EQ(run.exitStatus, kExitNotAccepted) << run.standardError;
  EXPECT_TRUE(desk.RecordLeft());
  // The frame is not sent again after the loss, since the register may already have acted on it.
  EXPECT_EQ(desk.Transmissions(), 1);
  // Far below the 24.5 seconds that silence takes: the driver noticed the lost connection and did
  // not sit out the window.
  EXPECT_LE(took, 10);
}

TEST(Ser2netTest, RunsAtOnceOnAFewPortsTakeTurnsAndEachGetsItsOwnAnswer) {
  NEED_SER2NET();
  // Twenty runs at once on five ports, raw TCP and RFC 2217 side by side.
  constexpr int kPorts = 5;
  // Run i goes to port i % 5, so port 0 gets runs 0, 5, 10 and 15, and each port gets four that
  // compete for it.
  constexpr int kRuns = 20;
  // `owned` keeps the desks alive until the threads are joined; `desks` gives the threads const
  // pointers, through which they can run the driver but not stop or restart a server.
  std::vector<std::unique_ptr<NetworkRegister>> owned;
  std::vector<const NetworkRegister*> desks;
  for (int k = 0; k < kPorts; ++k) {
    // Even ports are raw TCP and odd ones RFC 2217: three of the first kind and two of the second.
    owned.push_back(std::make_unique<NetworkRegister>(
        "nak:1", k % 2 == 0 ? NetworkRegister::Kind::kRawTcp : NetworkRegister::Kind::kRfc2217));
    desks.push_back(owned.back().get());
  }
  std::vector<std::thread> runs;
  // Sized before the threads start, so each writes an element of its own and the vector never
  // moves under them.
  std::vector<ChildResult> results(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    // `i` is captured by value, because the loop changes it while the threads run.
    runs.emplace_back([&results, &desks, i] {
      results[static_cast<std::size_t>(i)] =
          desks[static_cast<std::size_t>(i % kPorts)]->Run("2;2;1;Run" + std::to_string(i), 120);
    });
  }
  // The joins make the results and the logs complete before anything is checked.
  for (std::thread& run : runs) run.join();
  for (const ChildResult& result : results) EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  for (const NetworkRegister* desk : desks) {
    const std::vector<std::string> frames = LoggedFrames(desk->Log());
    // 2 * 20 / 5 is 8: four runs on the port, each with a frame and its resend. The count must
    // hold before the pairs are compared, since the loop reads frames[i + 1].
    ASSERT_EQ(frames.size(), 2U * kRuns / kPorts) << desk->Log();
    // Each run's frame, its NAK, and the same frame again: never another
    // run's in between.
    for (std::size_t i = 0; i < frames.size(); i += 2) EXPECT_EQ(frames[i], frames[i + 1]);
    // All eight frames must also be whole, so no two runs mixed their bytes on one line.
    EXPECT_EQ(Count(desk->Log(), "\"whole\":true"), 2 * kRuns / kPorts) << desk->Log();
  }
}

// A script that ends in acceptance, and the number of frames it takes to get there.
struct RfcCase {
  std::string name;
  std::string answers;
  int transmissions;
};

void PrintTo(const RfcCase& row, std::ostream* out) { *out << row.name; }

class Ser2netRfc2217Test : public ::testing::TestWithParam<RfcCase> {};

// Checks both layers of an RFC 2217 run: the settings agreed with the server, seen in the driver's
// messages, and the register's frames, which must arrive without any Telnet bytes among them.
TEST_P(Ser2netRfc2217Test, TheSessionSetsTheLineThenCarriesTheExchange) {
  NEED_SER2NET();
  const RfcCase& row = GetParam();
  NetworkRegister desk(row.answers, NetworkRegister::Kind::kRfc2217);
  const ChildResult run = desk.Run(kArticle, 40);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  const std::vector<std::string> frames = LoggedFrames(desk.Log());
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(row.transmissions)) << desk.Log();
  // SentHex reads the first "sent: " line, so each resend is held against the first transmission
  // and must repeat it exactly.
  for (const std::string& frame : frames) EXPECT_EQ(frame, SentHex(run.standardError));
  EXPECT_NE(run.standardError.find("RFC 2217"), std::string::npos) << run.standardError;
  EXPECT_NE(run.standardError.find("confirmed 9600 baud"), std::string::npos) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(Answers, Ser2netRfc2217Test,
                         ::testing::Values(RfcCase{"Esc", "esc", 1},
                                           RfcCase{"NakTwiceThenEsc", "nak:2", 3},
                                           // 0xFF goes doubled on Telnet, and comes back single.
                                           RfcCase{"ByteFFThenEsc", "burst:FF001B", 1}),
                         [](const ::testing::TestParamInfo<RfcCase>& info) {
                           // The row's name becomes the test's suffix, so it must be unique in the
                           // list and free of blanks.
                           return info.param.name;
                         });

TEST(Ser2netRfc2217, APortInUseByAnotherClientIsWaitedFor) {
  NEED_SER2NET();
  NetworkRegister desk("esc", NetworkRegister::Kind::kRfc2217);
  // With RFC 2217 the driver cannot finish its session while another client has the port; the hold
  // is 2 seconds and the bound below leaves half a second of slack.
  const OtherClient other(desk.Port(), 2000);
  ASSERT_TRUE(other.Connected());
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(desk.Transmissions(), 1);
  EXPECT_GE(took, 1.5);
}

// The wiring check on a network port: a run up to its first byte, the
// connection made, the settle time or the session's confirmations waited
// out, and nothing sent to the register.
struct CheckCase {
  // One kind of port and the messages a passed check must print for it. The order of the lines is
  // not tested.
  std::string name;
  NetworkRegister::Kind kind;
  std::vector<std::string> told;  // lines standard error must have, the port's number for "PORT"
};

void PrintTo(const CheckCase& row, std::ostream* out) { *out << row.name; }

class Ser2netCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Ser2netCheckTest, PassesAndTheRegisterReceivesNothing) {
  NEED_SER2NET();
  const CheckCase& row = GetParam();
  NetworkRegister desk("esc", row.kind);
  const ChildResult run = desk.RunWith({"--check", "2"}, 40);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  const std::string port = std::to_string(desk.Port());
  // The line break in the searched text pins the end of the line, so a message with anything after
  // "opened" does not match.
  EXPECT_NE(run.standardError.find("COM2: " + desk.Device() + ": opened\n"), std::string::npos)
      << run.standardError;
  for (const std::string& line : row.told) {
    // Works on a copy, as the row is shared and const. The port is chosen when the desk is built,
    // long after the table, so "PORT" is filled in here.
    std::string told = line;
    if (const std::size_t at = told.find("PORT"); at != std::string::npos)
      told.replace(at, 4, port);
    EXPECT_NE(run.standardError.find(told + "\n"), std::string::npos) << line << "\n"
                                                                      << run.standardError;
  }
  EXPECT_NE(run.standardError.find("COM2: check passed"), std::string::npos) << run.standardError;
  // Let the simulator log whatever could have come.
  Pause(300);
  // Looked at from both sides: the simulator logged no frame, and it gave no answer, not even to
  // stray bytes.
  EXPECT_EQ(desk.Transmissions(), 0) << desk.Log();
  EXPECT_EQ(Count(desk.Log(), "\"event\":\"answer\""), 0) << desk.Log();
}

// Raw TCP has no way to ask the server for its settings, so that check rests on the connection
// staying open; RFC 2217 has confirmations to report.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Ser2netCheckTest,
    ::testing::Values(
        CheckCase{"RawTcp",
                  NetworkRegister::Kind::kRawTcp,
                  {"COM2: connected to 127.0.0.1:PORT (raw TCP)",
                   "COM2: the connection stayed open through the 100 ms settle time: no other "
                   "client has the port",
                   "COM2: raw TCP: the server sets the serial line; DTR and RTS stay as it sets "
                   "them"}},
        CheckCase{"Rfc2217",
                  NetworkRegister::Kind::kRfc2217,
                  {"COM2: connected to 127.0.0.1:PORT (RFC 2217)",
                   "COM2: the server confirmed 9600 baud, 8 data bits, no parity, 1 stop bit, no "
                   "flow control",
                   "COM2: DTR on and RTS off asked (the server does not confirm those)",
                   "COM2: the server purged both buffers: the line is ready"}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(Ser2netCheck, TheJsonReportSaysTheCheckPassed) {
  NEED_SER2NET();
  NetworkRegister desk("esc", NetworkRegister::Kind::kRfc2217);
  const ChildResult run = desk.RunWith({"--json", "--check", "2"}, 40);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  // The report goes to standard output, apart from the messages for people on standard error that
  // the other checks read.
  EXPECT_NE(run.standardOutput.find("\"outcome\":\"check passed\""), std::string::npos)
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("\"device\":\"" + desk.Device() + "\""), std::string::npos)
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("\"record\":false"), std::string::npos) << run.standardOutput;
  // Exactly one line break: the report is a single line that a program can read whole.
  EXPECT_EQ(Count(run.standardOutput, "\n"), 1) << run.standardOutput;
  EXPECT_EQ(desk.Transmissions(), 0) << desk.Log();
}

// Waits out the whole answer window, beside the other tests.
TEST(Ser2netCheck, AStoppedServerIsWaitedForThenTheCheckFails) {
  NEED_SER2NET();
  NetworkRegister desk("esc");
  desk.StopServer();
  const double started = Now();
  const ChildResult run = desk.RunWith({"--check", "2"}, 60);
  const double took = Now() - started;
  // Same exit status and same wait as for a command on a stopped server; the difference is the
  // record, which a command leaves and a check does not.
  EXPECT_EQ(run.exitStatus, kExitDeviceUnusable) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft()) << "a check neither writes nor removes the record";
  EXPECT_GE(took, 24.5);
  EXPECT_NE(run.standardError.find("connection refused"), std::string::npos) << run.standardError;
  EXPECT_NE(run.standardError.find("COM2: check failed"), std::string::npos) << run.standardError;
}

TEST(Ser2netCheck, APortHeldByAnotherClientIsWaitedForThenPasses) {
  NEED_SER2NET();
  NetworkRegister desk("esc");
  // Held for 2 seconds, so the bounds of 1.5 and 20 show that the check waited for the port and
  // then went on before a full window had passed.
  const OtherClient other(desk.Port(), 2000);
  ASSERT_TRUE(other.Connected());
  const double started = Now();
  const ChildResult run = desk.RunWith({"--check", "2"}, 60);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_GE(took, 1.5);
  EXPECT_LE(took, 20);
  // The text is matched up to the duration, which differs from run to run.
  EXPECT_NE(run.standardError.find("COM2: the port was held by another program for "),
            std::string::npos)
      << run.standardError;
  EXPECT_NE(run.standardError.find("COM2: check passed"), std::string::npos) << run.standardError;
  EXPECT_EQ(desk.Transmissions(), 0) << desk.Log();
}

// A server of the test's own on 127.0.0.1, one connection: `serve` gets it
// on a thread of its own.
class OneConnectionServer {
 public:
  // Binds and listens before the thread starts, so a client may connect as soon as the constructor
  // returns and waits in the queue until accept. EXPECT is used because ASSERT returns from the
  // function and does not compile in a constructor.
  explicit OneConnectionServer(std::function<void(int connection)> serve) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, serve] {
      // Bounded to 20 seconds, so a driver that never connects cannot hang the join in Finish().
      pollfd watched{listener_, POLLIN, 0};
      if (::poll(&watched, 1, 20000) != 1) return;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      // The connection is closed right after `serve` returns, so `serve` must neither close it nor
      // keep it.
      serve(connection);
      ::close(connection);
    });
  }
  // The thread uses listener_, so it has to end before the descriptor is closed.
  ~OneConnectionServer() {
    Finish();
    ::close(listener_);
  }
  // Must be called before the test reads anything `serve` wrote: the join is what hands those
  // values over. Calling it again does nothing, so the destructor can too.
  void Finish() {
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// What the peer read until the connection ended, and how it ended: 0 for
// a plain close, else the error (ECONNRESET for a reset).
struct ReadToEnd {
  std::string bytes;
  // Stays -1 when the time ran out with the connection still open, which is neither a close nor a
  // reset.
  int endError = -1;
};

ReadToEnd ReadUntilClosed(int connection, int boundMs) {
  ReadToEnd read;
  const double deadline = Now() + boundMs / 1000.0;
  char chunk[256];
  while (Now() < deadline) {
    // Waits in steps of 50 ms, so the deadline is looked at again even when the peer stays quiet.
    pollfd watched{connection, POLLIN, 0};
    if (::poll(&watched, 1, 50) != 1) continue;
    const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
    if (n > 0) {
      read.bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // recv gives 0 for an orderly close and -1 for an error; errno is taken at once, before
    // another call can change it.
    read.endError = n == 0 ? 0 : errno;
    break;
  }
  return read;
}

// Runs a check without a desk, for tests that play the server themselves. The caller keeps the
// directory, to look for KASA.ERR in it afterwards.
ChildResult CheckOn(const std::string& device, const TemporaryDirectory& directory) {
  ChildOptions options;
  options.program = VELMORAT_BINARY;
  options.arguments = {"--check", "2"};
  options.environment = {{"VELMORAT_COM2", device}};
  options.workingDirectory = directory.path();
  return testing::RunChild(options, 40);
}

// Nothing is ever sent by a check, so it closes with a reset: a server
// never takes the end of a check for a client that finished its work.
TEST(NetworkCheck, TheCheckClosesWithAResetHavingSentNothing) {
  // Declared before the server, so it outlives the thread that writes to it.
  ReadToEnd read;
  OneConnectionServer server(
      [&read](int connection) { read = ReadUntilClosed(connection, 10000); });
  TemporaryDirectory directory;
  const ChildResult run = CheckOn("socket://127.0.0.1:" + std::to_string(server.Port()), directory);
  server.Finish();
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(read.bytes, "");
  // A plain close would give 0 here, and a connection still open after 10 seconds would give -1.
  EXPECT_EQ(read.endError, ECONNRESET);
  EXPECT_FALSE(Exists(directory.File("KASA.ERR")));
}

// An RFC 2217 server that sets another baud rate is no line for the
// register: the check fails at once, not after the window.
TEST(NetworkCheck, AServerThatSetsOtherSettingsFailsTheCheckAtOnce) {
  ReadToEnd read;
  OneConnectionServer server([&read](int connection) {
    // DO COM-PORT-OPTION, then SET-BAUDRATE's answer: 19200.
    const std::string answer("\xFF\xFD\x2C\xFF\xFA\x2C\x65\x00\x00\x4B\x00\xFF\xF0", 13);
    // The answer holds zero bytes, so its length is given as 13 above and the string does not end
    // at the first of them. MSG_NOSIGNAL turns a connection already gone into an error, where
    // SIGPIPE would end the whole test program.
    EXPECT_EQ(::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(answer.size()));
    read = ReadUntilClosed(connection, 10000);
  });
  TemporaryDirectory directory;
  const double started = Now();
  const ChildResult run =
      CheckOn("rfc2217://127.0.0.1:" + std::to_string(server.Port()), directory);
  const double took = Now() - started;
  server.Finish();
  EXPECT_EQ(run.exitStatus, kExitDeviceUnusable) << run.standardError;
  // A refused setting is final, unlike a refused connection, so the driver must not spend the
  // window on new attempts.
  EXPECT_LE(took, 5);
  EXPECT_NE(run.standardError.find("the server refused the line: the server set 19200 baud, not "
                                   "9600"),
            std::string::npos)
      << run.standardError;
  EXPECT_NE(run.standardError.find("COM2: check failed"), std::string::npos) << run.standardError;
  // The driver's side of the negotiation may well be in these bytes, so they need not be empty; a
  // CR, which ends a frame, must not be there.
  EXPECT_EQ(read.bytes.find('\r'), std::string::npos) << "a frame went out";
  EXPECT_FALSE(Exists(directory.File("KASA.ERR")));
}

}  // namespace
}  // namespace velmorat
