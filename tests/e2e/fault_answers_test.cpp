// A register that answers with more, less or other than one ESC or NAK:
// floods, stray control bytes, its own echo, NAK storms. Whatever it sends,
// every transmission is the whole frame, and the caller learns the truth.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using namespace std::string_literals;
using testing::Accepted;
using testing::Child;
using testing::ChildResult;
using testing::CommandFrame;
using testing::FaultRun;
using testing::HexText;
using testing::kCommand;
using testing::kEsc;
using testing::kEscAnswer;
using testing::kNak;
using testing::kNakAnswer;
using testing::kRecord;
using testing::ReadFile;

// More than the driver's receive queue of 512 bytes, none of them an answer.
const std::string kFlood(600, '\x06');

class StrayAnswers : public FaultRun {};

// Bytes that are neither ESC nor NAK change nothing: no resend, and the ESC
// behind them accepts the frame, whether it comes in the same burst or
// after a pause.
TEST_F(StrayAnswers, BytesBeforeTheEscAreIgnored) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"zero bytes", std::string(20, '\0')},
      {"0xFF bytes, which the line doubles to tell them from a line error",
       std::string(20, '\xFF')},
      {"what a line error looks like on the line: FF 00 00", "\xFF\x00\x00\xFF\x00\x00"s},
      {"XON and XOFF", "\x11\x13\x13\x11\x13"},
      {"end-of-file bytes", std::string(20, '\x1A')},
      {"the register's echo of the frame", CommandFrame() + "\r"},
      {"every byte value but ESC and NAK",
       [] {
         std::string all;
         for (int b = 0; b < 256; ++b) {
           if (b != 0x1B && b != 0x15) all += static_cast<char>(b);
         }
         return all;
       }()},
  };
  for (const Case& c : cases) {
    for (const bool sameBurst : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (sameBurst ? ", ESC in the same burst" : ", ESC later"));
      Child driver(Driver(kCommand));
      const auto first = peer_.ReadTransmission(10);
      ASSERT_TRUE(first);
      if (sameBurst) {
        peer_.Send(c.bytes + kEsc);
      } else {
        peer_.Send(c.bytes);
        EXPECT_EQ(peer_.ReadFor(0.3), "") << "stray bytes made the driver send again";
        peer_.Send(kEscAnswer);
      }
      const ChildResult result = driver.Wait(10);
      EXPECT_TRUE(Accepted(result, Record()));
      EXPECT_EQ(peer_.ReadFor(0.1), "");
    }
  }
}

// A flood past the receive queue: the read after it fails once (the queue
// overflowed) and no byte is taken; then the 512 bytes it kept come in
// order and the ESC that follows still accepts the frame.
TEST_F(StrayAnswers, FloodBeforeTheEscIsSurvived) {
  for (const std::string& flood : {kFlood, std::string(5000, '\xFF'), std::string(3000, '\0')}) {
    SCOPED_TRACE(HexText(flood.substr(0, 1)) + "x " + std::to_string(flood.size()));
    Child driver(Driver(kCommand));
    ASSERT_TRUE(peer_.ReadTransmission(10));
    peer_.Send(flood);
    EXPECT_EQ(peer_.ReadFor(0.5), "") << "a flood of non-answers made the driver send again";
    peer_.Send(kEscAnswer);
    const ChildResult result = driver.Wait(10);
    EXPECT_TRUE(Accepted(result, Record()));
  }
}

// A read that fails because the queue overflowed leaves the byte taken
// before it in place; when that byte was a NAK, the failed read counts as
// one more NAK and the frame goes out once more.
TEST_F(StrayAnswers, OverflowRightAfterANakCountsAsAnotherNak) {
  const std::string trace = directory_.File("trace.log");
  auto options = Driver(kCommand);
  options.environment.emplace_back("VELMORAT_TRACE", trace);
  Child driver(options);
  ASSERT_TRUE(peer_.ReadTransmission(10));
  peer_.Send(kNakAnswer);
  ASSERT_TRUE(peer_.ReadTransmission(10)) << "no resend after the NAK";
  peer_.Send(kFlood);
  const auto third = peer_.ReadTransmission(5);
  ASSERT_TRUE(third) << "the overflow after the NAK did not count as another NAK";
  EXPECT_EQ(HexText(*third), HexText(CommandFrame() + "\r"));
  EXPECT_EQ(peer_.ReadFor(0.5), "") << "the bytes kept after the overflow are no NAKs";
  peer_.Send(kEscAnswer);
  EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  EXPECT_FALSE(Record());
  const auto log = ReadFile(trace);
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("read failed: 69 Communication-buffer overflow"), std::string::npos) << *log;
}

class NakStorm : public FaultRun {};

// Answers that arrive in one burst right after the first transmission: the
// first NAK in it asks for the frame again, and the rest of the burst came
// before that resend, so none of it answers it. The register's answers
// after the resend decide.
TEST_F(NakStorm, BurstsOfAnswers) {
  struct Case {
    const char* what;
    std::string burst;
    std::string afterResend;  // the answer to the second transmission
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"seven NAKs, then ESC", std::string(7, kNak), kEscAnswer, true},
      {"NAKs past the receive queue, then ESC", std::string(600, kNak), kEscAnswer, true},
      {"five NAKs and an ESC, then ESC", std::string(5, kNak) + kEscAnswer, kEscAnswer, true},
      {"NAKs among other bytes, then ESC", "\x00\x15\xFF\x15\x1A\x15\x13"s + kEscAnswer, kEscAnswer,
       true},
      {"NAK and ESC, then six NAKs", kNakAnswer + kEscAnswer, std::string(6, kNak), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child driver(Driver(kCommand));
    ASSERT_TRUE(peer_.ReadTransmission(10));
    peer_.Send(c.burst);
    int transmissions = 1;
    for (const char answer : c.afterResend) {
      const auto resend = peer_.ReadTransmission(10);
      ASSERT_TRUE(resend) << "no transmission before answer " << HexText(std::string(1, answer));
      EXPECT_EQ(HexText(*resend), HexText(CommandFrame() + "\r"));
      ++transmissions;
      peer_.Send(std::string(1, answer));
    }
    const ChildResult result = driver.Wait(10);
    EXPECT_EQ(transmissions, 1 + static_cast<int>(c.afterResend.size()));
    EXPECT_EQ(peer_.ReadFor(0.2), "") << "more transmissions than answers asked for";
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardError, "");
    if (c.accepted) {
      EXPECT_FALSE(Record());
    } else {
      EXPECT_EQ(Record(), kRecord);
    }
    std::remove(directory_.File("KASA.ERR").c_str());
  }
}

}  // namespace
}  // namespace velmorat
