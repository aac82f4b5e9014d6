// The real Windows binary under wine, against a register played on a Linux
// pseudo-terminal that the wine prefix maps to a COM port.
//
// Each case maps a port of its own (dosdevices/comN), so nothing is shared
// between cases but the prefix, which the build made before any test.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/e2e/register_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/hex_text.h"
#include "tests/support/register_bytes.h"
#include "tests/support/run_outcome.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::ReadFile;
using testing::RegisterPeer;
using testing::TemporaryDirectory;

namespace fs = std::filesystem;

using testing::Accepted;
using testing::HexText;
using testing::kArticleCommand;
using testing::kArticleFrame;
using testing::kEsc;
using testing::kNak;
using testing::kRecord;
using testing::kTextLineFrame;

// Wine starts in well under this on a prefix that is set up.
constexpr double kStartSeconds = 20.0;

ChildOptions UnderWine(const std::vector<std::string>& arguments) {
  ChildOptions options;
  options.program = VELMORAT_WINE;
  options.arguments = {VELMORAT_WINDOWS_BINARY};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.environment = {{"WINEPREFIX", VELMORAT_WINE_PREFIX}, {"WINEDEBUG", "-all"}};
  return options;
}

class WineExchange : public ::testing::Test {
 protected:
  // The prefix is made when the build is configured: no case waits for wine
  // to fill it. The usage screen touches no port.
  static void SetUpTestSuite() {
    ASSERT_TRUE(fs::exists(fs::path(VELMORAT_WINE_PREFIX) / "system.reg"))
        << "the build made no wine prefix at " << VELMORAT_WINE_PREFIX;
    const ChildResult result = RunChild(UnderWine({"?"}), kStartSeconds);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  }

  void SetUp() override {
    static int nextPort = 20;
    port_ = "COM" + std::to_string(nextPort++);
    link_ = fs::path(VELMORAT_WINE_PREFIX) / "dosdevices" / ("com" + port_.substr(3));
    std::error_code ignored;
    fs::remove(link_, ignored);
    fs::create_symlink(peer_.devicePath(), link_);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove(link_, ignored);
  }

  ChildOptions Driver(const std::string& commandLine) const {
    ChildOptions options = UnderWine({commandLine});
    options.environment.push_back({"VELMORAT_COM2", port_});
    options.environment.push_back({"VELMORAT_COM1", "COM99"});
    options.workingDirectory = directory_.path();
    return options;
  }

  std::optional<std::string> Record() const { return ReadFile(directory_.File("KASA.ERR")); }

  // Answers each transmission in turn; checks every one is the frame + CR.
  void Answer(const std::string& answers) {
    for (const char answer : answers) {
      const auto transmission = peer_.ReadTransmission(kStartSeconds);
      ASSERT_TRUE(transmission) << "no transmission before answer "
                                << HexText(std::string(1, answer));
      EXPECT_EQ(HexText(*transmission), HexText(kTextLineFrame + "\r"));
      peer_.Send(std::string(1, answer));
    }
  }

  TemporaryDirectory directory_;
  RegisterPeer peer_;
  std::string port_;
  fs::path link_;
};

TEST_F(WineExchange, EscAcceptsTheFrame) {
  Child driver(Driver("2;2;1;Quorvelantis"));
  Answer(std::string(1, kEsc));
  const ChildResult result = driver.Wait(kStartSeconds);
  EXPECT_TRUE(Accepted(result, Record()));
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(peer_.ReadFor(0.3), "") << "nothing may follow an accepted frame";
}

TEST_F(WineExchange, FiveNaksThenEscSendTheFrameSixTimes) {
  Child driver(Driver("2;2;1;Quorvelantis"));
  Answer(std::string(5, kNak) + kEsc);
  const ChildResult result = driver.Wait(kStartSeconds);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(Record());
  EXPECT_EQ(peer_.ReadFor(0.3), "");
}

// Every transmission is waited for: six NAKs and an ESC are accepted, and
// a NAK to the seventh fails at once with no eighth.
TEST_F(WineExchange, TheSeventhTransmissionIsAnsweredLikeTheOthers) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "six NAKs, ESC" : "seven NAKs");
    Child driver(Driver("2;2;1;Quorvelantis"));
    Answer(std::string(6, kNak) + (accepted ? kEsc : kNak));
    const ChildResult result = driver.Wait(kStartSeconds);
    EXPECT_EQ(result.exitStatus, 0);
    if (accepted) {
      EXPECT_FALSE(Record());
    } else {
      EXPECT_EQ(Record(), kRecord);
    }
    EXPECT_EQ(peer_.ReadFor(0.3), "") << "an eighth transmission";
    std::remove(directory_.File("KASA.ERR").c_str());
  }
}

// An answer counts only for the transmission it follows: the ESC behind
// the NAK came before the resend, and the ESC to the resend decides.
TEST_F(WineExchange, TheRestOfABurstIsNoAnswerToTheResend) {
  Child driver(Driver("2;2;1;Quorvelantis"));
  ASSERT_TRUE(peer_.ReadTransmission(kStartSeconds));
  peer_.Send(std::string(1, kNak) + kEsc);
  const auto resend = peer_.ReadTransmission(kStartSeconds);
  ASSERT_TRUE(resend);
  EXPECT_EQ(HexText(*resend), HexText(kTextLineFrame + "\r"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(driver.Running()) << "the ESC sent before the resend was taken as its answer";
  peer_.Send(std::string(1, kEsc));
  const ChildResult result = driver.Wait(kStartSeconds);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(Record());
}

// A process killed outright runs no handler, on Windows as on Linux: what
// the caller finds is the record laid down before the first byte, whole,
// and nothing else in the run's directory.
TEST_F(WineExchange, KilledInTheWaitLeavesTheRecordLaidDownBeforeTheFrame) {
  Child driver(Driver(kArticleCommand));
  const auto transmission = peer_.ReadTransmission(kStartSeconds);
  ASSERT_TRUE(transmission) << "the frame never reached the register";
  EXPECT_EQ(HexText(*transmission), HexText(kArticleFrame + "\r"));
  ASSERT_TRUE(driver.Running()) << "the run ended before any answer";
  ASSERT_EQ(::kill(driver.pid(), SIGKILL), 0);
  const ChildResult result = driver.Wait(kStartSeconds);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(Record(), kRecord);
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory_.path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"KASA.ERR"});
  EXPECT_EQ(peer_.ReadFor(0.3), "") << "a killed run sent more";
}

TEST_F(WineExchange, SilenceEndsInTheFailureRecordAfterTheWindowWithoutSpinning) {
  Child driver(Driver("2;2;1;Quorvelantis"));
  ASSERT_TRUE(peer_.ReadTransmission(kStartSeconds));
  const auto sent = std::chrono::steady_clock::now();
  const ChildResult result = driver.Wait(25 + kStartSeconds);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord);
  EXPECT_GE(elapsed, 24.9);
  // A loop that polled the port without waiting would use the whole window.
  EXPECT_LT(result.cpuSeconds, 5.0);
}

// Nothing fails in silence on Windows either: a "?" in a message leaves the
// record with the usage screen, a port past COM2 without its variable says
// which one to set, and a refused field is told; none of them sends a byte.
TEST_F(WineExchange, WhatIsNotSentIsTold) {
  struct Case {
    const char* commandLine;
    bool record;
    const char* told;
  };
  const Case cases[] = {
      {"2;2;1;Any questions?", true, "nothing sent: the command line holds a \"?\""},
      {"2;3;1;Hello", true, "set VELMORAT_COM3"},
      {"1;2;1;133;22;Cola;5;2,25;0;3;1;1;2", true, "price \"2,25\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const ChildResult result = RunChild(Driver(c.commandLine), 25 + kStartSeconds);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.standardError.find(c.told), std::string::npos) << result.standardError;
    EXPECT_EQ(Record().has_value(), c.record);
    EXPECT_EQ(peer_.ReadFor(0.2), "");
    std::remove(directory_.File("KASA.ERR").c_str());
  }
}

// Under --charset the command is read from the wide command line, not from
// the ANSI argv where "ż" would already be "?": the register gets the
// letters in its code page, and a character the code page lacks is
// refused with the record.
TEST_F(WineExchange, UnderACodePageTheLettersReachTheRegisterAsWritten) {
  ChildOptions options = Driver("2;2;1;Żółw");
  options.arguments.insert(options.arguments.begin() + 1, {"--charset", "CP852"});
  // Wine hands the program the caller's words as this locale reads them.
  options.environment.push_back({"LC_ALL", "C.UTF-8"});
  Child driver(options);
  const auto transmission = peer_.ReadTransmission(kStartSeconds);
  ASSERT_TRUE(transmission);
  peer_.Send(std::string(1, kEsc));
  const ChildResult result = driver.Wait(kStartSeconds);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_FALSE(Record());
  EXPECT_EQ(HexText(transmission->substr(0, 6)), "02 FE 31 30 30 30 ");
  EXPECT_EQ(HexText(transmission->substr(6, 22)),
            HexText(std::string(18, ' ') + "\x57\x88\xA2\xBD"));

  ChildOptions refused = Driver("2;2;1;Żółw 5€");
  refused.arguments.insert(refused.arguments.begin() + 1, {"--charset", "CP852"});
  refused.environment.push_back({"LC_ALL", "C.UTF-8"});
  const ChildResult told = RunChild(refused, kStartSeconds);
  EXPECT_EQ(told.exitStatus, 0);
  EXPECT_NE(told.standardError.find("holds U+20AC"), std::string::npos) << told.standardError;
  EXPECT_EQ(Record(), kRecord);
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

// The wiring check opens the emulated port as a run would, tells what it
// found and sends nothing; a port that wine does not map cannot be used.
TEST_F(WineExchange, TheWiringCheckPassesOnTheEmulatedPortAndSendsNothing) {
  ChildOptions options = Driver("--check");
  options.arguments.push_back("2");
  const ChildResult result = RunChild(options, kStartSeconds);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  // Whatever line end the console writes: the lines are what counts here.
  std::string told;
  for (const char c : result.standardError) {
    if (c != '\r') told += c;
  }
  EXPECT_NE(told.find("velmorat: COM2: " + port_ + ": opened\n"), std::string::npos)
      << result.standardError;
  EXPECT_NE(told.find("velmorat: COM2: 9600 8N1, no flow control: read back\n"), std::string::npos)
      << result.standardError;
  const std::string passed = "velmorat: COM2: check passed: a run can use " + port_ + "\n";
  EXPECT_TRUE(told.size() >= passed.size() &&
              told.compare(told.size() - passed.size(), passed.size(), passed) == 0)
      << result.standardError;
  EXPECT_FALSE(Record());
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

TEST_F(WineExchange, TheWiringCheckOfAnAbsentPortGivesSixtyNine) {
  ChildOptions options = Driver("--check");
  options.arguments.push_back("2");
  for (auto& [name, value] : options.environment) {
    if (name == "VELMORAT_COM2") value = "COM97";
  }
  const ChildResult result = RunChild(options, 25 + kStartSeconds);
  EXPECT_EQ(result.exitStatus, 69) << result.standardError;
  EXPECT_NE(result.standardError.find("velmorat: COM2: cannot use COM97"), std::string::npos)
      << result.standardError;
  EXPECT_NE(result.standardError.find("check failed: a run could not use COM97"), std::string::npos)
      << result.standardError;
  EXPECT_FALSE(Record());
}

}  // namespace
}  // namespace velmorat
