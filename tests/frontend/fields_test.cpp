#include "frontend/fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frontend/field_rule.h"

namespace velmorat {
namespace {

TEST(FindDelimiter, FindsTheNextSemicolonAtOrAfterStart) {
  struct Case {
    int start;
    int position;
  };
  const std::vector<Case> cases = {{1, 2}, {2, 2}, {3, 4}, {5, 0}, {6, 0}, {99, 0}};
  for (const auto& c : cases) EXPECT_EQ(FindDelimiter("A;B;C", c.start), c.position) << c.start;
  EXPECT_EQ(FindDelimiter("", 1), 0);
}

TEST(FieldText, NegativeCountFails) {
  EXPECT_EQ(FieldText("AB;CD", 1, 3), "AB");
  EXPECT_EQ(FieldText("AB;CD", 4, 4), "");
  EXPECT_THROW(FieldText("AB;CD", 4, 0), StepFailure);
}

struct TakeCase {
  const char* line;
  int p;
  FieldWay way;
  std::optional<std::string> text;
  int nextP;
};

TEST(TakeField, EachWayReadsAndMovesTheCursor) {
  const std::vector<TakeCase> cases = {
      // guarded: read only when the field has a ";" behind it and is not empty
      {"AB;CD", 1, FieldWay::kGuarded, "AB", 4},
      {"AB;CD", 4, FieldWay::kGuarded, std::nullopt, 1},
      {"AB;;CD", 4, FieldWay::kGuarded, std::nullopt, 5},
      // guarded, open end: the last field counts too
      {"AB;CD", 4, FieldWay::kGuardedOpenEnd, "CD", 7},
      {"AB;", 4, FieldWay::kGuardedOpenEnd, std::nullopt, 5},
      {"AB;CD;", 4, FieldWay::kGuardedOpenEnd, "CD", 7},
      // unguarded: an empty field is read, a missing ";" fails and sends the
      // next field back to position 1
      {"AB;;CD", 4, FieldWay::kUnguarded, "", 5},
      {"AB;CD", 4, FieldWay::kUnguarded, std::nullopt, 1},
      // two characters, whatever the delimiter says
      {"AB;1;X", 4, FieldWay::kTwoCharacters, "1;", 6},
      {"AB;123;X", 4, FieldWay::kTwoCharacters, "12", 8},
      {"AB;7", 4, FieldWay::kTwoCharacters, "7", 1},
      {"AB;", 4, FieldWay::kTwoCharacters, "", 1},
  };
  for (const auto& c : cases) {
    FieldCursor cursor{c.p, 0};
    const auto text = TakeField(c.line, cursor, c.way);
    EXPECT_EQ(text, c.text) << c.line << " from " << c.p;
    EXPECT_EQ(cursor.p, c.nextP) << c.line << " from " << c.p;
  }
}

}  // namespace
}  // namespace velmorat
