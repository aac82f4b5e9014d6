// The check's rules, each with what the caller is told, and which rule wins
// when a command line breaks more than one: the first in the order the line
// is read, with a quiet end before a field winning over that field.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "frames/frames.h"  // the folder's header, so that it is compiled
#include "frontend/parse.h"

namespace velmorat {
namespace {

// The outcome as one line: "sent", "quiet", or the refusal as the caller
// reads it.
std::string Outcome(const Text& line) {
  const ParsedLine parsed = ParseCommandLine(line);
  const auto* record = std::get_if<CommandRecord>(&parsed);
  if (record == nullptr) return "usage screen";
  const CheckOutcome outcome = CheckCommand(*record);
  if (std::holds_alternative<CheckedCommand>(outcome)) return "sent";
  if (std::holds_alternative<QuietEnd>(outcome)) return "quiet";
  const Refusal& refusal = std::get<Refusal>(outcome);
  if (refusal.field.empty()) return refusal.reason;
  return refusal.field + " \"" + std::string(refusal.text) + "\" " + refusal.reason;
}

// An article whose every field is sound, from the code on.
const std::string kArticle = "133;22;X;5;2.25;0;3;1;1;2";

TEST(CheckCommand, EachRuleSaysWhatIsWrong) {
  struct Case {
    std::string line;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"2;2;1;" + std::string(121, 'A'),
       "the command line has 127 bytes, more than the 126 the register takes"},
      {"2;2;1;" + std::string(120, 'A'), "sent"},
      {"1;2;1;133;22;X;5;2,25;0;3;1;1;2", "price \"2,25\" is not a number"},
      {"1;2;1;133;22;X;5;2.25%;0;3;1;1;2",
       "price \"2.25%\" has a type mark that does not fit the number"},
      {"40000;2;1;", "Mode \"40000\" is out of range for its field"},
      {"1;2;1;133;22;X;1E400;1;0;1;0;0;1", "qty \"1E400\" is out of range for an amount"},
      {"0;2;1;1;1E15;3", "sum \"1E15\" is out of range for an amount"},
      {"1;2;1;133;123;X;1;1;0;1;0;0;1", "dep \"123\" is outside the departments 0 to 99"},
      {"1;2;1;133;-5;X;1;1;0;1;0;0;1", "dep \"-5\" is outside the departments 0 to 99"},
      // A department too large for its field is still a department outside
      // the register's.
      {"1;2;1;133;40000;X;1;1;0;1;0;0;1", "dep \"40000\" is outside the departments 0 to 99"},
      {"1;2;1;133;99;X;1;1;0;1;0;0;1", "sent"},
      {"1;2;1;133;100;X;1;1;0;1;0;0;1", "dep \"100\" is outside the departments 0 to 99"},
      {"1;2;1;133;0;X;1;1;0;1;0;0;1", "sent"},
      {"1;2;1;A100;" + kArticle.substr(4),
       "cod \"A100\" reads as code 0 because it is not a number"},
      {"1;2;1;0;" + kArticle.substr(4), "quiet"},
      {"1;2;1;133;22;X;1E12;1;0;1;0;0;1",
       "qty \"1E12\" is out of range once scaled for the register"},
      {"0;2;1;1;5;30", "sum \"5\" is out of range once scaled for the register"},
      {"1;2;1;133;22;X;1;123456789;0;1;0;0;1",
       "price \"123456789\" gives 123456789, which does not fit the register's field of 8 "
       "characters"},
      {"0;2;1;1;-1234567890;1",
       "sum \"-1234567890\" gives -1234567890, which does not fit the register's field of 10 "
       "characters"},
      {"1;2;1;133;22;X;1;1;100;1;0;0;1",
       "rabat \"100\" gives -10000, which does not fit the register's field of 5 characters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(c.line), c.outcome) << c.line;
  }
}

// Each row breaks two rules, or reaches a quiet end and breaks a rule; the
// one told is the one met first.
TEST(CheckCommand, TheFirstRuleMetIsTheOneTold) {
  struct Case {
    std::string why;
    std::string line;
    std::string outcome;
  };
  const std::string badMode = "L;2;1;" + kArticle;
  const std::vector<Case> cases = {
      {"the length before any field", badMode + std::string(127 - badMode.size(), ' '),
       "the command line has 127 bytes, more than the 126 the register takes"},
      {"Mode before port", "L;COM2;1;" + kArticle, "Mode \"L\" is not a number"},
      {"port before cashNo", "1;COM2;X;" + kArticle, "port \"COM2\" is not a number"},
      {"a port of 0 before cashNo", "1;0;X;" + kArticle, "quiet"},
      {"a bad Mode before a port of 0", "L;0;1;" + kArticle, "Mode \"L\" is not a number"},
      {"cashNo before the article", "1;2;X;133;123;X;1,5;1;0;1;0;0;1",
       "cashNo \"X\" is not a number"},
      {"a cashNo of 0 before the article", "1;2;0;133;123;X;1,5;1;0;1;0;0;1", "quiet"},
      {"a code of 0 before the article's fields", "1;2;1;0;123;X;1,5;1;0;1;0;0;1", "quiet"},
      {"a code that is no number before the article's fields", "1;2;1;ABC;123;X;1,5;1;0;1;0;0;1",
       "cod \"ABC\" reads as code 0 because it is not a number"},
      {"dep before qty", "1;2;1;133;123;X;1,5;1;0;1;0;0;1",
       "dep \"123\" is outside the departments 0 to 99"},
      {"qty before price", "1;2;1;133;22;X;1,5;2,25;0;1;0;0;1", "qty \"1,5\" is not a number"},
      {"price before rabat", "1;2;1;133;22;X;1;2,25;1,5;1;0;0;1", "price \"2,25\" is not a number"},
      {"rabat before dp", "1;2;1;133;22;X;1;1;1,5;x;0;0;1", "rabat \"1,5\" is not a number"},
      {"dp before sg", "1;2;1;133;22;X;1;1;0;x;O;0;1", "dp \"x\" is not a number"},
      // Every field is read before any amount is scaled or fitted.
      {"every reading before any scaling", "1;2;1;133;22;X;1E12;1;0;1;O;0;1",
       "sg \"O\" is not a number"},
      {"scaling qty before fitting price", "1;2;1;133;22;X;1E12;123456789;0;1;0;0;1",
       "qty \"1E12\" is out of range once scaled for the register"},
      {"price's field before qty's", "1;2;1;133;22;X;12345678;123456789;0;1;0;0;1",
       "price \"123456789\" gives 123456789, which does not fit the register's field of 8 "
       "characters"},
      {"qty's field before rabat's", "1;2;1;133;22;X;12345678;1;100;1;0;0;1",
       "qty \"12345678\" gives 12345678000, which does not fit the register's field of 10 "
       "characters"},
      {"pay before sum", "0;2;1;l;2,5;3", "pay \"l\" is not a number"},
      {"sum before dp", "0;2;1;1;2,5;x", "sum \"2,5\" is not a number"},
      {"dp before scaling the sum", "0;2;1;1;5;x", "dp \"x\" is not a number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(c.line), c.outcome) << c.why << ": " << c.line;
  }
}

}  // namespace
}  // namespace velmorat
