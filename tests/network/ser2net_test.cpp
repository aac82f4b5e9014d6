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

#include <chrono>
#include <cstdlib>
#include <fstream>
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

constexpr int kExitDeviceUnusable = 69;
constexpr int kExitNotAccepted = 74;

// The desk, run with the Linux driver.
class NetworkRegister : public Ser2netDesk {
 public:
  using Ser2netDesk::Ser2netDesk;

  ChildResult Run(const std::string& command, double timeoutSeconds, const std::string& device = "",
                  bool asNobody = false) const {
    ChildOptions options;
    options.program = VELMORAT_BINARY;
    options.arguments = {"--exit-status", "-v", command};
    if (asNobody) {
      options.arguments.insert(options.arguments.begin(), {"--reuid=65534", "--regid=65534",
                                                           "--clear-groups", VELMORAT_BINARY});
      options.program = "/usr/bin/setpriv";
    }
    return RunDriver(options, timeoutSeconds, device);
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
  ASSERT_EQ(frames.size(), 1U) << desk.Log();
  EXPECT_EQ(frames[0], SentHex(run.standardError)) << run.standardError;
  EXPECT_NE(run.standardError.find("network port 127.0.0.1:" + std::to_string(desk.Port())),
            std::string::npos)
      << run.standardError;
}

struct AnswerCase {
  std::string name;
  std::string answers;
  int exitStatus;
  bool recordLeft;
  int transmissions;
  double atLeastSeconds;
  double atMostSeconds;
};

void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

class Ser2netAnswersTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Ser2netAnswersTest, TheRegistersAnswersDecideAsOnALocalLine) {
  NEED_SER2NET();
  const AnswerCase& row = GetParam();
  NetworkRegister desk(row.answers);
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, row.exitStatus) << run.standardError;
  EXPECT_EQ(desk.RecordLeft(), row.recordLeft);
  EXPECT_EQ(desk.Transmissions(), row.transmissions) << desk.Log();
  EXPECT_GE(took, row.atLeastSeconds);
  EXPECT_LE(took, row.atMostSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Ser2netAnswersTest,
    ::testing::Values(AnswerCase{"NakTwiceThenEsc", "nak:2", 0, false, 3, 0, 10},
                      AnswerCase{"SevenNaks", "nak:20", kExitNotAccepted, true, 7, 0, 10},
                      // 0xFF and 0x00 are bytes like any other on raw TCP.
                      AnswerCase{"ByteFFThenEsc", "burst:FF001B", 0, false, 1, 0, 10},
                      AnswerCase{"Silence", "silent", kExitNotAccepted, true, 1, 24.5, 40}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(Ser2netTest, AStoppedServerIsWaitedForThenTheDeviceIsUnusable) {
  NEED_SER2NET();
  NetworkRegister desk("esc");
  desk.StopServer();
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, kExitDeviceUnusable) << run.standardError;
  EXPECT_TRUE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 0);
  EXPECT_GE(took, 24.5);
  EXPECT_NE(run.standardError.find("connection refused"), std::string::npos) << run.standardError;
}

TEST(Ser2netTest, AServerStartedWithinTheWindowTakesTheCommand) {
  NEED_SER2NET();
  NetworkRegister desk("esc");
  desk.StopServer();
  std::thread starter([&desk] {
    Pause(1500);
    desk.StartServer();
  });
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  starter.join();
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 1);
}

TEST(Ser2netTest, APortInUseByAnotherClientIsWaitedFor) {
  NEED_SER2NET();
  NetworkRegister desk("esc");
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(desk.Port()));
  ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Pause(200);
  std::thread leaver([other] {
    Pause(3000);
    ::close(other);
  });
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  leaver.join();
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 1);
  EXPECT_GE(took, 2.5);
  EXPECT_LE(took, 20);
}

TEST(Ser2netTest, BackToBackRunsOnOnePortAreBothAccepted) {
  NEED_SER2NET();
  NetworkRegister desk("nak:1");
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
  desk.OpenToNobody();
  const ChildResult first = desk.Run("2;2;1;Root", 40);
  EXPECT_EQ(first.exitStatus, 0) << first.standardError;
  const ChildResult second = desk.Run("2;2;1;Nobody", 40, "", true);
  EXPECT_EQ(second.exitStatus, 0) << second.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 2);
}

TEST(Ser2netTest, AConnectionLostAfterTheFrameIsAHangUpAtOnce) {
  NEED_SER2NET();
  NetworkRegister desk("silent");
  std::thread killer([&desk] {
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
  EXPECT_EQ(desk.Transmissions(), 1);
  EXPECT_LE(took, 10);
}

TEST(Ser2netTest, RunsAtOnceOnAFewPortsTakeTurnsAndEachGetsItsOwnAnswer) {
  NEED_SER2NET();
  NetworkRegister first("nak:1");
  NetworkRegister second("nak:1");
  const NetworkRegister* desks[] = {&first, &second};
  std::vector<std::thread> runs;
  std::vector<ChildResult> results(6);
  for (int i = 0; i < 6; ++i) {
    runs.emplace_back([&results, &desks, i] {
      results[static_cast<std::size_t>(i)] = desks[i % 2]->Run("2;2;1;Run" + std::to_string(i), 60);
    });
  }
  for (std::thread& run : runs) run.join();
  for (const ChildResult& result : results) EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  for (const NetworkRegister* desk : desks) {
    const std::vector<std::string> frames = LoggedFrames(desk->Log());
    ASSERT_EQ(frames.size(), 6U) << desk->Log();
    // Each run's frame, its NAK, and the same frame again: never another
    // run's in between.
    for (std::size_t i = 0; i < frames.size(); i += 2) EXPECT_EQ(frames[i], frames[i + 1]);
    EXPECT_EQ(Count(desk->Log(), "\"whole\":true"), 6) << desk->Log();
  }
}

struct RfcCase {
  std::string name;
  std::string answers;
  int transmissions;
};

void PrintTo(const RfcCase& row, std::ostream* out) { *out << row.name; }

class Ser2netRfc2217Test : public ::testing::TestWithParam<RfcCase> {};

TEST_P(Ser2netRfc2217Test, TheSessionSetsTheLineThenCarriesTheExchange) {
  NEED_SER2NET();
  const RfcCase& row = GetParam();
  NetworkRegister desk(row.answers, NetworkRegister::Kind::kRfc2217);
  const ChildResult run = desk.Run(kArticle, 40);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  const std::vector<std::string> frames = LoggedFrames(desk.Log());
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(row.transmissions)) << desk.Log();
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
                           return info.param.name;
                         });

TEST(Ser2netRfc2217, APortInUseByAnotherClientIsWaitedFor) {
  NEED_SER2NET();
  NetworkRegister desk("esc", NetworkRegister::Kind::kRfc2217);
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(desk.Port()));
  ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Pause(200);
  std::thread leaver([other] {
    Pause(2000);
    ::close(other);
  });
  const double started = Now();
  const ChildResult run = desk.Run("2;2;1;Hello", 60);
  const double took = Now() - started;
  leaver.join();
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(desk.Transmissions(), 1);
  EXPECT_GE(took, 1.5);
}

}  // namespace
}  // namespace velmorat
