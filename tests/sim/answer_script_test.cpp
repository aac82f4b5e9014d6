/*
 * Checks the small language that scripts a simulated register's answers, from its text to the
 * bytes sent back. ParseAnswerScript turns comma-separated steps into a script or an error, and
 * NextAnswer then gives one answer per transmission. The script itself stays unchanged: progress
 * lives in a ScriptPosition that the caller takes from each turn and hands to the next call. Once
 * the last step is reached it repeats for as long as transmissions come.
 */
#include "tools/sim/answer_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat::sim {
namespace {

using ::testing::HasSubstr;

TEST(AnswerScriptTest, ParsesEveryStepAndSequences) {
  struct Case {
    std::string text;
    std::vector<ScriptStep> steps;
  };
  // The third member of a step holds the raw bytes of a burst or of what follows a break. The
  // explicit length 3 keeps the zero byte in the middle, where a plain C string would end.
  const std::vector<Case> cases = {
      {"esc", {{StepKind::kEsc, 0}}},
      {"nak:2", {{StepKind::kNak, 2}}},
      {"nak:0", {{StepKind::kNak, 0}}},
      {"bad", {{StepKind::kBad, 0}}},
      {"silent", {{StepKind::kSilent, 0}}},
      {"delay:250", {{StepKind::kDelay, 250}}},
      {"nak:1,silent,delay:0,esc",
       {{StepKind::kNak, 1}, {StepKind::kSilent, 0}, {StepKind::kDelay, 0}, {StepKind::kEsc, 0}}},
      {"burst:151B", {{StepKind::kBurst, 0, "\x15\x1B"}}},
      {"burst:ff00fF", {{StepKind::kBurst, 0, std::string("\xFF\x00\xFF", 3)}}},
      {"break", {{StepKind::kBreak, 0}}},
      {"break:1B,esc", {{StepKind::kBreak, 0, "\x1B"}, {StepKind::kEsc, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseAnswerScript(c.text);
    ASSERT_TRUE(parsed.script.has_value()) << parsed.error;
    EXPECT_EQ(parsed.script->steps, c.steps);
  }
}

TEST(AnswerScriptTest, RefusesWhatIsNoScript) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each row breaks one rule: step names are lower case, blanks are not skipped, and an empty step
  // is an error even at either end. The 130 hex digits make 65 bytes, one more than a burst may
  // have, and "151" leaves half a byte over.
  const std::vector<Case> cases = {
      {"", "\"\" is not one of"},
      {"ESC", "\"ESC\" is not one of"},
      {"nak", "\"nak\" is not one of"},
      {"nak:", "nak wants a whole number"},
      {"nak:-1", "nak wants a whole number"},
      {"nak:2x", "nak wants a whole number"},
      {"nak:10001", "from 0 to 10000"},
      {"delay:1.5", "delay wants a whole number"},
      {"delay:99999999999", "delay wants a whole number"},
      {"esc,", "\"\" is not one of"},
      {",esc", "\"\" is not one of"},
      {"esc, nak:1", "\" nak:1\" is not one of"},
      {"burst", "\"burst\" is not one of"},
      {"burst:", "burst wants 1 to 64 bytes"},
      {"burst:151", "burst wants 1 to 64 bytes"},
      {"burst:1G", "burst wants 1 to 64 bytes"},
      {"burst:" + std::string(130, 'A'), "burst wants 1 to 64 bytes"},
      {"break:", "break wants 1 to 64 bytes"},
      {"break:x1", "break wants 1 to 64 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseAnswerScript(c.text);
    EXPECT_FALSE(parsed.script.has_value());
    EXPECT_THAT(parsed.error, HasSubstr(c.error));
  }
}

// Answers to successive transmissions as one letter each: E ESC, N NAK,
// S silence, D a delayed ESC.
std::string AnswerLetters(const std::string& text, const std::string& frames) {
  // The text has to parse, since the optional is dereferenced without a check.
  const auto script = *ParseAnswerScript(text).script;
  ScriptPosition position;
  std::string answers;
  for (const char frame : frames) {
    // NextAnswer learns here whether the frame checked out; carrying turn.next over is what moves
    // the script on. Without it each frame would get the first answer again.
    const auto turn = NextAnswer(script, position, frame == '+');
    position = turn.next;
    if (!turn.answer.byte) {
      answers += 'S';
    } else if (turn.answer.delayMs > 0) {
      // A byte that is not expected becomes '?', which no row contains, so it shows up as a
      // mismatch.
      answers += *turn.answer.byte == 0x1B ? 'D' : '?';
    } else {
      answers += *turn.answer.byte == 0x1B ? 'E' : *turn.answer.byte == 0x15 ? 'N' : '?';
    }
  }
  return answers;
}

TEST(AnswerScriptTest, SequencesSuccessiveTransmissions) {
  struct Case {
    std::string script;
    std::string frames;  // '+' a frame that checks out, '-' one that does not
    std::string answers;
  };
  // A nak:N step spans N + 1 transmissions, N NAKs and the ESC that ends them. In "nak:1,bad" the
  // second E is therefore still the nak step's, and bad judges from the third frame on: N for '-',
  // E for '+'. Only the last step repeats, not the whole script, so "esc,nak:1" gives E, then NE,
  // NE. The step esc accepts a broken frame as well.
  const std::vector<Case> cases = {
      {"esc", "+-+", "EEE"},
      // Each resend of the driver is a transmission: the third is accepted,
      // and a last nak:N repeats as a whole for the next command.
      {"nak:2", "++++++", "NNENNE"},
      {"nak:0", "++", "EE"},
      {"nak:1,esc", "++++", "NEEE"},
      {"nak:2,silent", "+++++", "NNESS"},
      {"silent,esc", "+++", "SEE"},
      {"bad", "+-+--", "ENENN"},
      {"nak:1,bad", "++-+", "NENE"},
      {"delay:300,esc", "+++", "DEE"},
      {"esc,nak:1", "+++++", "ENENE"},
      {"nak:6", "+++++++", "NNNNNNE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(AnswerLetters(c.script, c.frames), c.answers);
  }
}

TEST(AnswerScriptTest, DelayKeepsItsMilliseconds) {
  const auto script = *ParseAnswerScript("delay:1500").script;
  // A fresh position stands at the first step of the script.
  const auto turn = NextAnswer(script, ScriptPosition{}, true);
  EXPECT_EQ(turn.answer.delayMs, 1500);
  EXPECT_EQ(DescribeAnswer(turn.answer), "ESC after 1500 ms");
  EXPECT_EQ(DescribeAnswer(Answer{std::nullopt, 0}), "silent");
  EXPECT_EQ(DescribeAnswer(Answer{0x15, 0}), "NAK");
}

// A burst or a break answers one transmission, with every byte of it and
// no ESC or NAK of its own; the script moves on after it.
TEST(AnswerScriptTest, BurstsAndBreaksAnswerOneTransmissionEach) {
  struct Case {
    std::string script;
    std::vector<Answer> answers;  // to three transmissions in turn
    std::vector<std::string> described;
  };
  const Answer esc{0x1B, 0};
  // A burst travels in the answer's burst member while byte stays empty, so code that looks at
  // byte alone would take it for silence. In the last row the break is the last step and therefore
  // comes back each time, with its 1B.
  const std::vector<Case> cases = {
      {"burst:151B,esc",
       {Answer{std::nullopt, 0, "\x15\x1B"}, esc, esc},
       {"burst 15 1B", "ESC", "ESC"}},
      {"break,esc", {Answer{std::nullopt, 0, "", true}, esc, esc}, {"break", "ESC", "ESC"}},
      {"break:1B",
       {Answer{std::nullopt, 0, "\x1B", true}, Answer{std::nullopt, 0, "\x1B", true},
        Answer{std::nullopt, 0, "\x1B", true}},
       {"break, then 1B", "break, then 1B", "break, then 1B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto script = *ParseAnswerScript(c.script).script;
    ScriptPosition position;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const auto turn = NextAnswer(script, position, true);
      position = turn.next;
      EXPECT_EQ(turn.answer.byte, c.answers[i].byte);
      EXPECT_EQ(turn.answer.burst, c.answers[i].burst);
      EXPECT_EQ(turn.answer.lineBreak, c.answers[i].lineBreak);
      // Silent() has to look beyond the empty byte: a bare break has neither byte nor burst, and
      // still is an answer.
      EXPECT_FALSE(turn.answer.Silent());
      EXPECT_EQ(DescribeAnswer(turn.answer), c.described[i]);
    }
  }
}

}  // namespace
}  // namespace velmorat::sim
