/*
 * Follows program arguments on their way to a command line: they are first joined into one tail,
 * which then loses its leading blanks, ends at a carriage return or NUL and has a to z
 * upper-cased. A tail over the limit yields a problem instead of a line.
 */
#include "frontend/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmorat {
namespace {

using namespace std::string_literals;

TEST(CommandTail, ArgumentsAreJoinedWithSingleBlanks) {
  const std::vector<std::string_view> none;
  EXPECT_EQ(CommandTailFromArguments(none), "");
  const std::vector<std::string_view> split = {"1;2;1;133;22;Coca", "cola;5"};
  EXPECT_EQ(CommandTailFromArguments(split), "1;2;1;133;22;Coca cola;5");
  // Empty arguments keep their separators: three arguments need two blanks, so the result is " a
  // ".
  const std::vector<std::string_view> empties = {"", "a", ""};
  EXPECT_EQ(CommandTailFromArguments(empties), " a ");
}

TEST(CommandLine, FromTheTail) {
  struct Case {
    std::string tail;
    std::string line;
  };
  // The s suffix keeps the bytes behind \0; a plain literal would stop there and leave nothing to
  // cut.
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
    ASSERT_TRUE(line) << c.tail;
    EXPECT_EQ(*line, c.line);
  }
}

TEST(CommandLine, ATailPastTheLimitIsNotCut) {
  const auto line = CommandLineFromTail(std::string(127, '1'));
  ASSERT_FALSE(line);
  EXPECT_EQ(line.problem().failure, failures::kOverflow);
  EXPECT_EQ(line.problem().detail, "127 bytes, more than the 126 a command tail holds");
}

}  // namespace
}  // namespace velmorat
