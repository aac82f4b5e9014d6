// The real Windows binary under wine, through Debian's ser2net on
// 127.0.0.1 to the register simulator on a pseudo-terminal: the same desk
// as the Linux driver's network tests (tests/network/ser2net_desk.h), with
// COM2 set to socket:// or rfc2217:// in the environment. Skipped without
// ser2net, unless VELMORAT_NETWORK_TEST_REQUIRED=1.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/network/ser2net_desk.h"
#include "tests/support/child_process.h"

namespace velmorat {
namespace {

using testing::ChildOptions;
using testing::ChildResult;
using namespace network_testing;

constexpr int kExitDeviceUnusable = 69;
constexpr int kExitNotAccepted = 74;
// Wine starts in well under this on a prefix that is set up.
constexpr double kStartSeconds = 20.0;

ChildResult RunUnderWine(const Ser2netDesk& desk, const std::string& command,
                         double timeoutSeconds) {
  ChildOptions options;
  options.program = VELMORAT_WINE;
  options.arguments = {VELMORAT_WINDOWS_BINARY, "--exit-status", "-v", command};
  options.environment = {{"WINEPREFIX", VELMORAT_WINE_PREFIX}, {"WINEDEBUG", "-all"}};
  return desk.RunDriver(options, timeoutSeconds + kStartSeconds);
}

struct AnswerCase {
  std::string name;
  Ser2netDesk::Kind kind;
  std::string answers;
  int exitStatus;
  int transmissions;
  double atLeastSeconds;
  double atMostSeconds;
};

void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

class WineNetwork : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(WineNetwork, TheRegistersAnswersDecideAsOnALocalLine) {
  NEED_SER2NET();
  const AnswerCase& row = GetParam();
  Ser2netDesk desk(row.answers, row.kind);
  const double started = Now();
  const ChildResult run = RunUnderWine(desk, "2;2;1;Hello", 40);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, row.exitStatus) << run.standardError;
  EXPECT_EQ(desk.RecordLeft(), row.exitStatus != 0);
  const std::vector<std::string> frames = LoggedFrames(desk.Log());
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(row.transmissions)) << desk.Log();
  for (const std::string& frame : frames) EXPECT_EQ(frame, SentHex(run.standardError));
  EXPECT_NE(run.standardError.find("network port 127.0.0.1:" + std::to_string(desk.Port())),
            std::string::npos)
      << run.standardError;
  if (row.kind == Ser2netDesk::Kind::kRfc2217) {
    EXPECT_NE(run.standardError.find("confirmed 9600 baud"), std::string::npos)
        << run.standardError;
  }
  EXPECT_GE(took, row.atLeastSeconds);
  EXPECT_LE(took, row.atMostSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Ser2net, WineNetwork,
    ::testing::Values(
        AnswerCase{"RawEsc", Ser2netDesk::Kind::kRawTcp, "esc", 0, 1, 0, 15},
        AnswerCase{"RawNakThenEsc", Ser2netDesk::Kind::kRawTcp, "nak:1", 0, 2, 0, 15},
        AnswerCase{"Rfc2217Esc", Ser2netDesk::Kind::kRfc2217, "esc", 0, 1, 0, 15},
        AnswerCase{"Rfc2217NakThenEsc", Ser2netDesk::Kind::kRfc2217, "nak:1", 0, 2, 0, 15},
        // 0xFF and 0x00 are bytes like any other; over Telnet 0xFF comes doubled.
        AnswerCase{"RawByteFFThenEsc", Ser2netDesk::Kind::kRawTcp, "burst:FF001B", 0, 1, 0, 15},
        AnswerCase{"Rfc2217ByteFFThenEsc", Ser2netDesk::Kind::kRfc2217, "burst:FF001B", 0, 1, 0,
                   15},
        AnswerCase{"RawSilence", Ser2netDesk::Kind::kRawTcp, "silent", kExitNotAccepted, 1, 24.5,
                   45}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(WineNetworkServer, AStoppedServerIsWaitedForThenTheDeviceIsUnusable) {
  NEED_SER2NET();
  Ser2netDesk desk("esc");
  desk.StopServer();
  const double started = Now();
  const ChildResult run = RunUnderWine(desk, "2;2;1;Hello", 40);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, kExitDeviceUnusable) << run.standardError;
  EXPECT_TRUE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 0);
  EXPECT_GE(took, 24.5);
  EXPECT_NE(run.standardError.find("connection refused"), std::string::npos) << run.standardError;
}

// The settle time tells ser2net's turning away of a second client on
// Windows too: the run waits for the client before it, and its frame goes
// out once.
TEST(WineNetworkServer, APortInUseByAnotherClientIsWaitedFor) {
  NEED_SER2NET();
  Ser2netDesk desk("esc");
  const OtherClient other(desk.Port(), 3000);
  ASSERT_TRUE(other.Connected());
  const double started = Now();
  const ChildResult run = RunUnderWine(desk, "2;2;1;Hello", 40);
  const double took = Now() - started;
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_FALSE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 1);
  EXPECT_GE(took, 2.5);
}

// A server gone after the frame is a hang-up at once, never "in use": the
// register may have taken the frame.
TEST(WineNetworkServer, AConnectionLostAfterTheFrameIsAHangUpAtOnce) {
  NEED_SER2NET();
  Ser2netDesk desk("silent");
  std::thread killer([&desk] {
    const double deadline = Now() + 20 + kStartSeconds;
    while (desk.Transmissions() == 0 && Now() < deadline) Pause(10);
    desk.KillServer();
  });
  const double started = Now();
  const ChildResult run = RunUnderWine(desk, "2;2;1;Hello", 40);
  const double took = Now() - started;
  killer.join();
  EXPECT_EQ(run.exitStatus, kExitNotAccepted) << run.standardError;
  EXPECT_TRUE(desk.RecordLeft());
  EXPECT_EQ(desk.Transmissions(), 1);
  EXPECT_LE(took, 10 + kStartSeconds / 2);
}

// The wiring check on a network port, as on Linux: the address connected
// to and what the settle time or the server's confirmations showed, and
// nothing for the register.
TEST(WineNetworkCheck, PassesOnBothKindsAndTheRegisterReceivesNothing) {
  NEED_SER2NET();
  const struct {
    Ser2netDesk::Kind kind;
    const char* session;
    const char* step;
  } kinds[] = {
      {Ser2netDesk::Kind::kRawTcp, " (raw TCP)",
       "100 ms settle time: no other client has the port"},
      {Ser2netDesk::Kind::kRfc2217, " (RFC 2217)",
       "the server confirmed 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control"},
  };
  for (const auto& kind : kinds) {
    Ser2netDesk desk("esc", kind.kind);
    ChildOptions options;
    options.program = VELMORAT_WINE;
    options.arguments = {VELMORAT_WINDOWS_BINARY, "--check", "2"};
    options.environment = {{"WINEPREFIX", VELMORAT_WINE_PREFIX}, {"WINEDEBUG", "-all"}};
    const ChildResult run = desk.RunDriver(options, 10 + kStartSeconds);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("COM2: connected to 127.0.0.1:" + std::to_string(desk.Port()) +
                                     kind.session),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find(kind.step), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("COM2: check passed"), std::string::npos) << run.standardError;
    EXPECT_FALSE(desk.RecordLeft());
    EXPECT_EQ(desk.Transmissions(), 0) << desk.Log();
  }
}

}  // namespace
}  // namespace velmorat
