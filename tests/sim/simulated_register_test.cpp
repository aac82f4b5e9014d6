// The register's pace and its tally, on instants the test chooses.
#include "tools/sim/simulated_register.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/register_bytes.h"

namespace velmorat::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using velmorat::testing::kArticleFrame;
using velmorat::testing::kPaidClosingFrame;
// The simulator's answers come as text.
const std::string& kEsc = velmorat::testing::kEscAnswer;
const std::string& kNak = velmorat::testing::kNakAnswer;

constexpr Instant kStart{};
// Ten bits at 9600 baud, rounded up to the nanosecond.
constexpr auto kByte9600 = 1'041'667ns;

SimOptions Options(std::optional<long> baud, const std::string& answers = "esc") {
  SimOptions options;
  options.baud = baud;
  options.script = *ParseAnswerScript(answers).script;
  return options;
}

// A burst reaches the driver in one go, behind its last byte's time on the
// wire; a break goes right before the bytes that follow it, and a
// transmission answered so counts as accepted when its last byte is ESC.
TEST(WirePaceTest, BurstsAndBreaksGoOutWhole) {
  const auto options = Options(9600, "burst:151B,break:1B,break");
  SimulatedRegister simulated(options);
  const auto whole = kStart + kByte9600 * 83;
  simulated.Take(kArticleFrame + "\r", kStart);
  EXPECT_EQ(simulated.Advance(whole + kByte9600).answers, "");
  const auto burst = simulated.Advance(whole + 2 * kByte9600);
  EXPECT_EQ(burst.answers, kNak + kEsc);
  EXPECT_THAT(burst.breaksBefore, IsEmpty());

  const auto second = whole + 100ms;
  simulated.Take(kArticleFrame + "\r", second - kByte9600 * 83);
  const auto broken = simulated.Advance(second + 2 * kByte9600);
  EXPECT_EQ(broken.answers, kEsc);
  EXPECT_THAT(broken.breaksBefore, ElementsAre(0u));

  const auto third = second + 100ms;
  simulated.Take(kArticleFrame + "\r", third - kByte9600 * 83);
  const auto bare = simulated.Advance(third + kByte9600);
  EXPECT_EQ(bare.answers, "");
  EXPECT_THAT(bare.breaksBefore, ElementsAre(0u));
  EXPECT_THAT(simulated.Summary(),
              HasSubstr("3 transmissions: 0 ESC, 0 NAK, 0 silent, 1 burst, 2 breaks, 0 malformed; "
                        "accepted 2 article lines"));
}

TEST(WirePaceTest, ByteTimeIsTenBitsRoundedUp) {
  EXPECT_EQ(ByteTime(9600), kByte9600);
  EXPECT_EQ(ByteTime(4800), 2'083'334ns);
  EXPECT_EQ(ByteTime(115200), 86'806ns);
  EXPECT_EQ(ByteTime(std::nullopt), 0ns);
}

TEST(WirePaceTest, UnpacedRegisterReadsAndAnswersAtOnce) {
  const auto options = Options(std::nullopt);
  SimulatedRegister simulated(options);
  simulated.Take(kArticleFrame + "\r", kStart + 5ms);
  EXPECT_EQ(simulated.NextEvent(), kStart + 5ms);
  const auto due = simulated.Advance(kStart + 5ms);
  ASSERT_EQ(due.lines.size(), 1u);
  EXPECT_EQ(due.answers, kEsc);
  EXPECT_EQ(simulated.NextEvent(), std::nullopt);
}

// The article exchange: 82 bytes and the CR reach the register 83 byte
// times after they were sent, and its ESC reaches the driver one byte time
// later, 87.5 ms after the start.
TEST(WirePaceTest, ArticleExchangeTakesTheWiresOwnTime) {
  const auto options = Options(9600);
  SimulatedRegister simulated(options);
  simulated.Take(kArticleFrame + "\r", kStart);
  const auto whole = kStart + 83 * kByte9600;
  EXPECT_EQ(simulated.NextEvent(), whole);
  EXPECT_THAT(simulated.Advance(whole - 1ns).lines, IsEmpty());

  const auto read = simulated.Advance(whole);
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_THAT(read.lines[0], HasSubstr("#1 article"));
  EXPECT_EQ(read.answers, "");
  EXPECT_EQ(simulated.NextEvent(), whole + kByte9600);
  EXPECT_EQ(simulated.Advance(whole + kByte9600 - 1ns).answers, "");
  EXPECT_EQ(simulated.Advance(whole + kByte9600).answers, kEsc);
  using Milliseconds = std::chrono::duration<double, std::milli>;
  EXPECT_NEAR(Milliseconds(84 * kByte9600).count(), 87.5, 0.0001);
}

// The bytes of one transmission may be seen in pieces: while the wire is
// still busy with the first piece the next one follows it without a gap;
// after a pause it starts when it was seen.
TEST(WirePaceTest, PiecesFollowEachOtherOnTheWire) {
  struct Case {
    std::string name;
    std::chrono::nanoseconds secondPieceSeen;
    Instant whole;
  };
  const std::vector<Case> cases = {
      {"while the wire is busy", 10ms, kStart + 83 * kByte9600},
      {"after the wire went quiet", 60ms, kStart + 60ms + 43 * kByte9600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = Options(9600);
    SimulatedRegister simulated(options);
    simulated.Take(kArticleFrame.substr(0, 40), kStart);
    EXPECT_EQ(simulated.NextEvent(), std::nullopt);
    simulated.Take(kArticleFrame.substr(40) + "\r", kStart + c.secondPieceSeen);
    EXPECT_EQ(simulated.NextEvent(), c.whole);
    EXPECT_EQ(simulated.Advance(c.whole).lines.size(), 1u);
  }
}

// A delay starts once the transmission has arrived; the answer's byte time
// comes on top of it.
TEST(WirePaceTest, DelayedAnswerStartsAfterTheTransmissionHasArrived) {
  const auto options = Options(9600, "delay:100");
  SimulatedRegister simulated(options);
  simulated.Take(kPaidClosingFrame + "\r", kStart);
  const auto whole = kStart + 23 * kByte9600;
  EXPECT_EQ(simulated.Advance(whole).lines.size(), 1u);
  EXPECT_EQ(simulated.NextEvent(), whole + 100ms + kByte9600);
  EXPECT_EQ(simulated.Advance(whole + 100ms + kByte9600).answers, kEsc);
}

// Two transmissions in one burst: each is read when it is through, and the
// answers leave one after the other, in order, a byte time each.
TEST(WirePaceTest, AnswersKeepTheirOrderAndTheirByteTimes) {
  const auto options = Options(9600, "nak:1");
  SimulatedRegister simulated(options);
  simulated.Take(kPaidClosingFrame + "\r" + kPaidClosingFrame + "\r", kStart);
  const auto first = kStart + 23 * kByte9600;
  const auto second = kStart + 46 * kByte9600;
  EXPECT_EQ(simulated.Advance(first).lines.size(), 1u);
  EXPECT_EQ(simulated.Advance(first + kByte9600).answers, kNak);
  EXPECT_EQ(simulated.Advance(second).lines.size(), 1u);
  EXPECT_EQ(simulated.Advance(second + kByte9600).answers, kEsc);
  EXPECT_FALSE(simulated.Done());
}

TEST(WirePaceTest, CountEndsTheReadingButNotTheAnswers) {
  auto options = Options(9600);
  options.count = 1;
  SimulatedRegister simulated(options);
  simulated.Take(kPaidClosingFrame + "\r" + kPaidClosingFrame + "\r", kStart);
  const auto late = kStart + 1s;
  const auto due = simulated.Advance(late);
  EXPECT_EQ(due.lines.size(), 1u);
  EXPECT_EQ(due.answers, kEsc);
  EXPECT_TRUE(simulated.Finished());
  EXPECT_EQ(simulated.NextEvent(), std::nullopt);
}

// The receipt's sum counts the article lines the register accepted, once
// each, however often the driver had to send them, and starts again after
// an accepted closing.
TEST(RegisterTallyTest, ReceiptSumsTheAcceptedLinesOnly) {
  const auto options = Options(std::nullopt, "nak:1,silent,esc");
  SimulatedRegister simulated(options);
  std::vector<std::string> lines;
  for (const auto* frame : {&kArticleFrame, &kArticleFrame, &kArticleFrame, &kArticleFrame,
                            &kPaidClosingFrame, &kArticleFrame}) {
    simulated.Take(*frame + "\r", kStart);
    for (auto& line : simulated.Advance(kStart).lines)
      lines.push_back(line.substr(line.find("->")));
  }
  EXPECT_THAT(
      lines,
      ElementsAre("-> NAK; accepted qty x price 0", "-> ESC; accepted qty x price 11.25",
                  "-> silent; accepted qty x price 11.25", "-> ESC; accepted qty x price 22.50",
                  "-> ESC; accepted qty x price 22.50", "-> ESC; accepted qty x price 11.25"));
  EXPECT_EQ(simulated.Summary(),
            "velmorat-sim: 6 transmissions: 4 ESC, 1 NAK, 1 silent, 0 malformed; accepted 3 "
            "article lines (qty x price 33.75), 0 text lines, 1 closing (payments 20.00), 0 empty "
            "commands");
}

}  // namespace
}  // namespace velmorat::sim
