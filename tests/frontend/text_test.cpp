/*
 * Pins down the edge behaviour of the text primitives, mostly with tables of inputs and expected
 * results. Calls that may fail go through one of two wrappers, which run them inside Step and turn
 * a failure into an empty optional, so that results and refusals fit in the same table column.
 * Texts that hold a zero byte are built with an explicit length, because a bare literal would end
 * at that byte.
 */
#include "frontend/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frontend/field_rule.h"

namespace velmorat {
namespace {

// The text a primitive returns, or nothing when it fails; any failure other
// than "Illegal function call" is a fault of its own.
template <typename Body>
std::optional<Text> TextOrFailure(Body&& body) {
  std::optional<Text> result;
  const auto step = Step([&] { result = body(); });
  if (!step) {
    // EXPECT, because ASSERT returns void and cannot be used in a function with a result. A wrong
    // kind of failure marks the test as failed even where the caller expects kFails.
    EXPECT_EQ(step.problem().failure, failures::kIllegalFunctionCall);
    return std::nullopt;
  }
  return result;
}

template <typename Body>
std::optional<int> CountOrFailure(Body&& body) {
  std::optional<int> result;
  const auto step = Step([&] { result = body(); });
  if (!step) {
    EXPECT_EQ(step.problem().failure, failures::kIllegalFunctionCall);
    return std::nullopt;
  }
  return result;
}

// Equal to the empty optional of either wrapper, so text and position tables can share it.
constexpr std::nullopt_t kFails = std::nullopt;

TEST(TextLength, CountsBytesIncludingZeroBytes) {
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength("ABC"), 3);
  EXPECT_EQ(TextLength(std::string("A\0\xFF", 3)), 3);
}

TEST(Substring, EdgeRulesApplyInOrder) {
  struct Case {
    std::string s;
    int start;
    int count;
    std::optional<Text> result;
  };
  // A start below 1 or a negative count fails before the text is looked at: start 9 with count -1
  // fails, though start 4 with count 1 gives an empty text. Neither an empty text nor a count of 0
  // excuses a bad start.
  const std::vector<Case> cases = {
      {"ABC", 1, 3, "ABC"},   {"ABC", 2, 1, "B"},     {"ABC", 2, 5, "BC"},
      {"ABC", 3, 32767, "C"}, {"ABC", 4, 1, ""},      {"ABC", 2, 0, ""},
      {"", 1, 3, ""},         {"ABC", 0, 1, kFails},  {"ABC", -1, 0, kFails},
      {"ABC", 1, -1, kFails}, {"ABC", 9, -1, kFails}, {"", 1, -1, kFails},
      {"", 0, 0, kFails},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOrFailure([&] { return Substring(c.s, c.start, c.count); }), c.result)
        << '"' << c.s << "\" " << c.start << ' ' << c.count;
  }
}

TEST(Substring, KeepsEveryByteValue) {
  const Text s("\x00\x80\xFF;", 4);
  EXPECT_EQ(Substring(s, 1, 3), Text("\x00\x80\xFF", 3));
}

TEST(LeftAndRightPart, CutFromTheirEndAndKeepShortTextsWhole) {
  struct Case {
    std::string s;
    int n;
    std::optional<Text> left;
    std::optional<Text> right;
  };
  // A count beyond the text gives the whole text, while a negative one fails even for an empty
  // text.
  const std::vector<Case> cases = {
      {"ABC", 2, "AB", "BC"},      {"ABC", 0, "", ""},       {"AB", 5, "AB", "AB"},
      {"AB", 2, "AB", "AB"},       {"", 0, "", ""},          {"", 3, "", ""},
      {"ABC", -1, kFails, kFails}, {"", -1, kFails, kFails},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOrFailure([&] { return LeftPart(c.s, c.n); }), c.left) << c.s << ' ' << c.n;
    EXPECT_EQ(TextOrFailure([&] { return RightPart(c.s, c.n); }), c.right) << c.s << ' ' << c.n;
  }
}

TEST(LeftAndRightPart, PadAndAlignFieldsWithBlanks) {
  // The way the command builders fit a name into a fixed-width column.
  EXPECT_EQ(LeftPart(JoinText("COCA COLA", Blanks(22)), 22), "COCA COLA             ");
  // The name has 27 characters, so the cut at 22 falls right after "TOO" and none of the added
  // blanks remain.
  EXPECT_EQ(LeftPart(JoinText("A NAME THAT IS FAR TOO LONG", Blanks(22)), 22),
            "A NAME THAT IS FAR TOO");
  // 13 blanks and 4 characters make 17, of which the last 13 are kept. A number of 17 digits loses
  // its leading four instead.
  EXPECT_EQ(RightPart(JoinText(Blanks(13), "12.5"), 13), "         12.5");
  EXPECT_EQ(RightPart(JoinText(Blanks(13), "12345678901234567"), 13), "5678901234567");
}

TEST(Blanks, GivesSpacesOnly) {
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(kMaxTextLength), Text(32767, ' '));
  EXPECT_EQ(TextOrFailure([] { return Blanks(-1); }), kFails);
  EXPECT_EQ(TextOrFailure([] { return Blanks(kMaxTextLength + 1); }), kFails);
}

TEST(JoinText, JoinsUpToTheTextLimit) {
  EXPECT_EQ(JoinText("", "B"), "B");
  EXPECT_EQ(JoinText("A", ""), "A");
  EXPECT_EQ(JoinText("", ""), "");
  EXPECT_EQ(JoinText(Text("A\0", 2), "B"), Text("A\0B", 3));
  EXPECT_EQ(TextLength(JoinText(Text(20000, 'x'), Text(12767, 'y'))), 32767);
  // 20000 + 12768 is 32768, one past the limit; the join fails rather than being cut short.
  EXPECT_EQ(TextOrFailure([] { return JoinText(Text(20000, 'x'), Text(12768, 'y')); }), kFails);
  EXPECT_EQ(TextOrFailure([] { return JoinText(Text(20000, 'x'), Text(13000, 'y')); }), kFails);
}

TEST(FindText, EdgeRulesApplyInOrder) {
  struct Case {
    int start;
    std::string s;
    std::string pattern;
    std::optional<int> position;
  };
  // An empty text gives 0 before the start is checked, so start -5 fails only with a non-empty
  // text. An empty pattern is found at the start itself, as long as that lies within the text: 3
  // in "ABC" gives 3, but 4 gives 0.
  const std::vector<Case> cases = {
      {1, "A;B;C", ";", 2}, {2, "A;B;C", ";", 2},    {3, "A;B;C", ";", 4},    {5, "A;B;C", ";", 0},
      {6, "A;B;C", ";", 0}, {1, "ABCABC", "CA", 3},  {4, "ABCABC", "CA", 0},  {1, "AB", "ABC", 0},
      {2, "ABAB", "AB", 3}, {1, "abc", "B", 0},      {2, "ABC", "", 2},       {3, "ABC", "", 3},
      {4, "ABC", "", 0},    {0, "A;B", ";", kFails}, {-5, "A;B", "", kFails}, {0, "", ";", 0},
      {-5, "", "", 0},      {1, "", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountOrFailure([&] { return FindText(c.start, c.s, c.pattern); }), c.position)
        << c.start << " \"" << c.s << "\" \"" << c.pattern << '"';
  }
}

TEST(CharacterCodes, CoverEveryByteAndRefuseTheRest) {
  for (int code = 0; code <= 255; ++code) {
    const Text c = CharFromCode(code);
    ASSERT_EQ(c.size(), 1u);
    // Where char is signed, codes from 128 up would compare as negative without the cast.
    EXPECT_EQ(static_cast<unsigned char>(c[0]), code);
  }
  EXPECT_EQ(TextOrFailure([] { return CharFromCode(256); }), kFails);
  EXPECT_EQ(TextOrFailure([] { return CharFromCode(-1); }), kFails);
}

}  // namespace
}  // namespace velmorat
