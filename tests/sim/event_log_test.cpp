// The event log's lines, and what the register hands it: each transmission
// with its answer, and the transmission each answer byte goes to.
#include "tools/sim/event_log.h"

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

using velmorat::testing::kTextLineFrame;

constexpr Instant kAt = Instant{} + 12s + 3456789ns;

SimOptions Answering(const std::string& answers) {
  SimOptions options;
  options.script = *ParseAnswerScript(answers).script;
  return options;
}

TEST(EventLogTest, MomentsAreMonotonicSecondsToTheNanosecond) {
  EXPECT_EQ(MonotonicSeconds(kAt), "12.003456789");
  EXPECT_EQ(MonotonicSeconds(Instant{}), "0.000000000");
  EXPECT_EQ(LoggedServing("/dev/pts/7", kAt),
            R"({"event":"serving","path":"/dev/pts/7","at":12.003456789})");
  EXPECT_EQ(LoggedAnswerByte(3, 0x1B, kAt),
            R"({"event":"answer","n":3,"byte":"1B","at":12.003456789})");
  EXPECT_EQ(LoggedEnd(std::string("\x02\xFE", 2), kAt),
            R"({"event":"end","waiting":"02FE","at":12.003456789})");
}

// The driver takes the first ESC or NAK behind its transmission as the
// answer: a NAK that leads a burst asks again, whatever follows it.
TEST(EventLogTest, AnAnswerIsEscWhenItsFirstEscOrNakIsEsc) {
  struct Case {
    std::string script;
    bool esc;
    std::string described;
  };
  const std::vector<Case> cases = {
      {"esc", true, "ESC"},
      {"nak:1", false, "NAK"},
      {"silent", false, "silent"},
      {"delay:300", true, "ESC after 300 ms"},
      {"burst:151B", false, "burst 15 1B"},
      {"burst:1B15", true, "burst 1B 15"},
      {"burst:00FF131B", true, "burst 00 FF 13 1B"},
      {"burst:00FF", false, "burst 00 FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto options = Answering(c.script);
    SimulatedRegister simulated(options);
    simulated.Take(kTextLineFrame + "\r", kAt);
    const auto due = simulated.Advance(kAt);
    ASSERT_EQ(due.arrived.size(), 1u);
    EXPECT_EQ(AnswersEsc(due.arrived[0].answer), c.esc);
    EXPECT_EQ(LoggedTransmission(due.arrived[0]),
              R"({"event":"transmission","n":1,"frame":"02FE31303030202020202020202020205349)"
              R"(544E414C4556524F55513132393F03","bytes":33,"whole":true,"answer":")" +
                  c.described + R"(","esc":)" + (c.esc ? "true" : "false") +
                  R"(,"at":12.003456789})");
  }
}

// Each answer byte is told with the transmission it answers, however many
// answers come due at once; a transmission that does not check out is not
// whole, and the bytes past the last CR wait for the end.
TEST(EventLogTest, EachAnswerByteKnowsItsTransmission) {
  const auto options = Answering("burst:15,burst:001B,delay:50");
  SimulatedRegister simulated(options);
  auto broken = kTextLineFrame;
  broken[31] = '>';
  simulated.Take(kTextLineFrame + "\r" + broken + "\r" + kTextLineFrame + "\r\x02\xFE", kAt);
  const auto first = simulated.Advance(kAt);
  ASSERT_EQ(first.arrived.size(), 3u);
  EXPECT_EQ(first.arrived[0].number, 1);
  EXPECT_TRUE(first.arrived[0].whole);
  EXPECT_FALSE(first.arrived[1].whole);
  EXPECT_EQ(first.arrived[1].bytes, broken);
  EXPECT_EQ(first.arrived[2].at, kAt);
  EXPECT_EQ(first.answers, std::string("\x15\x00\x1B", 3));
  EXPECT_THAT(first.answering, ElementsAre(1, 2, 2));
  EXPECT_EQ(simulated.Waiting(), "\x02\xFE");

  const auto later = simulated.Advance(kAt + 50ms);
  EXPECT_TRUE(later.arrived.empty());
  EXPECT_EQ(later.answers, "\x1B");
  EXPECT_THAT(later.answering, ElementsAre(3));
}

}  // namespace
}  // namespace velmorat::sim
