/*
 * Covers the start of a run, from arguments to the first decision. Arguments become a tail and the
 * tail a line; the leading fields of that line then lead to the usage screen, a quiet end, or
 * mode, port and cashNo with a cursor for the fields that follow. Outcomes are variants, so the
 * tests check which alternative is held before reading it. The last test checks the pieces of the
 * usage text.
 */
#include "frontend/invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmorat {
namespace {

using namespace std::string_literals;

TEST(CommandTail, ArgumentsAreJoinedWithSingleBlanks) {
  const std::vector<std::string_view> none;
  EXPECT_EQ(CommandTailFromArguments(none), "");
  // The shell splits a name at its blank; joining with one blank puts "Coca cola" back together.
  const std::vector<std::string_view> split = {"1;2;1;133;22;Coca", "cola;5"};
  EXPECT_EQ(CommandTailFromArguments(split), "1;2;1;133;22;Coca cola;5");
  const std::vector<std::string_view> empties = {"", "a", ""};
  EXPECT_EQ(CommandTailFromArguments(empties), " a ");
}

TEST(CommandLine, FromTheTail) {
  struct Case {
    std::string tail;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   2;2;1;abc  ", "2;2;1;ABC  "},
      {"\t2;2", "\t2;2"},  // only blanks are skipped
      {"2;2;1;ab\rcd", "2;2;1;AB"},
      {"2;2;1;ab\0cd"s, "2;2;1;AB"},
      {"az{`@\xE4\xFF", "AZ{`@\xE4\xFF"},  // only a to z change
      {std::string(126, 'x'), std::string(126, 'X')},
  };
  for (const auto& c : cases) {
    const auto line = CommandLineFromTail(c.tail);
    ASSERT_TRUE(std::holds_alternative<Text>(line)) << c.tail;
    EXPECT_EQ(std::get<Text>(line), c.line);
  }
}

TEST(CommandLine, ATailPastTheLimitIsNotCut) {
  // One byte more than the longest tail accepted above; the result carries the length, not a
  // shortened line.
  const auto line = CommandLineFromTail(std::string(127, '1'));
  ASSERT_TRUE(std::holds_alternative<CommandTailTooLong>(line));
  EXPECT_EQ(std::get<CommandTailTooLong>(line).length, 127);
}

TEST(ReadLeadingFields, Decisions) {
  struct Case {
    std::string line;
    enum { kUsage, kQuiet, kFields } kind;
    int mode = 0;
    int port = 0;
    int cashNo = 0;
    int p = 0;
  };
  // Positions count from 1, so p is the character after the third ";": "2.5;2;1;" has 8 characters
  // and p is 9, even where the line ends there. Halves round to the even neighbour, 2.5 to 2 and
  // 3.5 to 4. A mode that does not convert stays 0, while the same text as port or cashNo ends
  // quietly, as does a zero there.
  const std::vector<Case> cases = {
      {"", Case::kUsage},
      {"?", Case::kUsage},
      {"2;2;1;WHY?", Case::kUsage},
      {"ABC", Case::kQuiet},
      {"2;0;1;X", Case::kQuiet},
      {"2;2;0;X", Case::kQuiet},
      {"2;2;;X", Case::kQuiet},
      {"0;2;1", Case::kQuiet},        // cashNo needs its ";"
      {"2;40000;1;X", Case::kQuiet},  // port does not convert
      {"2;2;40000;X", Case::kQuiet},
      {"0;2;1;", Case::kFields, 0, 2, 1, 7},
      {";2;1;", Case::kFields, 0, 2, 1, 6},
      {"7;2;1;", Case::kFields, 7, 2, 1, 7},
      {"2.5;2;1;X", Case::kFields, 2, 2, 1, 9},
      {"3.5;2;1;X", Case::kFields, 4, 2, 1, 9},
      {"40000;2;1;", Case::kFields, 0, 2, 1, 11},
      {"1;-1;3;", Case::kFields, 1, -1, 3, 8},
      {"2;2;12;MSG", Case::kFields, 2, 2, 12, 8},
  };
  for (const auto& c : cases) {
    const StartDecision decision = ReadLeadingFields(c.line);
    switch (c.kind) {
      case Case::kUsage: EXPECT_TRUE(std::holds_alternative<ShowUsage>(decision)) << c.line; break;
      case Case::kQuiet: EXPECT_TRUE(std::holds_alternative<QuietEnd>(decision)) << c.line; break;
      case Case::kFields: {
        const auto* fields = std::get_if<LeadingFields>(&decision);
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_NE(fields, nullptr) << c.line;
        EXPECT_EQ(fields->mode, c.mode) << c.line;
        EXPECT_EQ(fields->port, c.port) << c.line;
        EXPECT_EQ(fields->cashNo, c.cashNo) << c.line;
        EXPECT_EQ(fields->cursor.p, c.p) << c.line;
        break;
      }
    }
  }
}

TEST(UsageScreen, NinthLineInThreePiecesAndNoLineEndAtTheEnd) {
  const auto items = UsageScreen();
  ASSERT_EQ(items.size(), 24u);
  // Indexes start at 0, so the ninth line begins at item 8; only its last piece ends the line.
  EXPECT_EQ(items[8].text + items[9].text + items[10].text,
            "        name   Articles name(max 24 chars)");
  EXPECT_FALSE(items[8].lineEnd);
  EXPECT_FALSE(items[9].lineEnd);
  EXPECT_TRUE(items[10].lineEnd);
  EXPECT_FALSE(items.back().lineEnd);
  EXPECT_EQ(items.back().text.rfind("velmorat ", 0), 0u);
  for (const auto& item : items) {
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above the
    // upper bound.
    for (const char c : item.text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << item.text;
  }
}

}  // namespace
}  // namespace velmorat
