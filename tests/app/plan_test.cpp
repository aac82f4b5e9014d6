// The whole way from a command line to what goes to the register.
#include "app/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "frames/encoders.h"
#include "tests/support/hex_text.h"
#include "tests/support/register_bytes.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

// An article body from its fields as the register reads them.
std::string Article(const std::string& selector, const std::string& cod13, const std::string& dep2,
                    const std::string& name24, const std::string& price8, const std::string& qty10,
                    const std::string& groupsAndDp, const std::string& discount5) {
  return "\x02"s + selector + "1000" + cod13 + "0000" + dep2 + name24 + price8 + qty10 +
         groupsAndDp + discount5;
}

const std::string kCola = "331          ";  // "133" right-aligned in 13, reversed
const std::string kColaName = std::string(15, ' ') + "ALOC ACOC";  // "COCA COLA", reversed

TEST(PlanCommand, GoldenFrames) {
  struct Case {
    std::string line;
    int port;
    std::string frame;
  };
  const std::vector<Case> cases = {
      {"7;2;1;", 2, "5050\x03"},
      {"2;2;1;QUORVELANTIS", 2, testing::kTextLineFrame},
      {"0;2;1;", 2,
       "\x04"
       "1000"
       ":0?0\x03"},
      {testing::kPaidClosingCommand, 2, testing::kPaidClosingFrame},
      {"1;2;1;133;22;COCA COLA;5;2.25;10.5;3;1;1;2", 2, testing::kArticleFrame},
  };
  for (const auto& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    const auto* transmission = std::get_if<Transmission>(&plan);
    ASSERT_NE(transmission, nullptr) << c.line;
    EXPECT_EQ(transmission->port, c.port) << c.line;
    EXPECT_EQ(testing::HexText(transmission->frame), testing::HexText(c.frame)) << c.line;
  }
}

struct BodyCase {
  std::string line;
  std::string body;
};

void ExpectBodies(const std::vector<BodyCase>& cases) {
  for (const auto& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    const auto* transmission = std::get_if<Transmission>(&plan);
    ASSERT_NE(transmission, nullptr) << c.line;
    EXPECT_EQ(testing::HexText(transmission->frame), testing::HexText(BuildFrame(c.body)))
        << c.line;
  }
}

TEST(PlanCommand, LeadingFields) {
  ExpectBodies({
      {";2;1;",
       "\x04"
       "1000"},  // empty Mode field: closing
      {"2.5;2;1;X",
       "\x02\xFE"
       "1000" +
           std::string(21, ' ') + "X"},  // 2.5 rounds to 2
      {"3.5;2;1;X", ""},                 // 3.5 rounds to 4: no such command
      {"0;2;12345;",
       "\x04"
       "4321"},
      {"0;1; 7 ;",
       "\x04"
       "7000"},
  });
}

TEST(PlanCommand, TextLine) {
  ExpectBodies({
      {"2;2;1;",
       "\x02\xFE"
       "1000" +
           std::string(22, ' ')},
      {"2;2;1;GOOD;DAY",
       "\x02\xFE"
       "1000" +
           std::string(14, ' ') + "YAD;DOOG"},
      {"2;2;1;ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       "\x02\xFE"
       "1000"
       "VUTSRQPONMLKJIHGFEDCBA"},
      {"2;2;1;\xE9T\xE9\x09",
       "\x02\xFE"
       "1000" +
           std::string(18, ' ') + "\x09\xE9T\xE9"},
  });
}

TEST(PlanCommand, Closing) {
  ExpectBodies({
      {"0;2;1;1",
       "\x04"
       "1000"},  // pay without ";": no payment part
      {"0;2;1;;20;3",
       "\x04"
       "1000"},  // empty pay field is not read
      {"0;2;1;1;20",
       "\x04"
       "1000"
       "\xAF"
       "0200000000"
       "1"},
      {"0;2;1;9;20;3",
       "\x04"
       "1000"
       "0002000000"
       "3"},
      {"0;2;1;4;20;3",
       "\x04"
       "1000"
       "\xDF"
       "0002000000"
       "3"},
      {"0;2;1;1;;3",
       "\x04"
       "1000"
       "\xAF"
       "0000000000"
       "3"},
      {"0;2;1;1;0.125;3",
       "\x04"
       "1000"
       "\xAF"
       "5.21000000"
       "3"},
      {"0;2;1;1;20;0",
       "\x04"
       "1000"
       "\xAF"
       "0200000000"
       "0"},  // dp -1: unscaled
      {"0;2;1;1;20;-1",
       "\x04"
       "1000"
       "\xAF"
       "0200000000"
       "FFFF"},  // dp -2
      {"0;2;1;1;20;2.5",
       "\x04"
       "1000"
       "\xAF"
       "0002000000"
       "3"},  // 1.5 rounds to 2
      {"0;2;1;1;20;3.5",
       "\x04"
       "1000"
       "\xAF"
       "0002000000"
       "3"},  // 2.5 rounds to 2
      {"0;2;1;1;-20;1",
       "\x04"
       "1000"
       "\xAF"
       "02-0000000"
       "1"},
  });
}

TEST(PlanCommand, Article) {
  const std::string x = std::string(23, ' ') + "X";
  ExpectBodies({
      {"3;2;1;133;22;COCA COLA;5;2.25;10.5;3;1;1;2",
       Article("\x2F", kCola, "22", kColaName, "52200000", "0005000000", "11013", "0501-")},
      // A code longer than 13 keeps its last 13 characters; a name is cut at 24.
      {"1;2;1;12345678901234567;5;ABCDEFGHIJKLMNOPQRSTUVWXYZ;1;1;0;1;0;0;1",
       Article("\xAF", "7654321098765", "50", "XWVUTSRQPONMLKJIHGFEDCBA", "10000000", "0001000000",
               "00011", "00000")},
      // Discount and surcharge: the register gets the opposite sign.
      {"1;2;1;133;22;X;1;1;-10.5;1;0;0;1",
       Article("\xAF", kCola, "22", x, "10000000", "0001000000", "00011", "05010")},
      {"1;2;1;133;22;X;1;1;10.555;1;0;0;1",
       Article("\xAF", kCola, "22", x, "10000000", "0001000000", "00011", "5501-")},
      // pay 0 and an empty pay count as 1; pay 5 sends no selector byte.
      {"1;2;1;133;22;X;1;1;0;1;0;0;0",
       Article("\xAF", kCola, "22", x, "10000000", "0001000000", "00011", "00000")},
      {"1;2;1;133;22;X;1;1;0;1;0;0;",
       Article("\xAF", kCola, "22", x, "10000000", "0001000000", "00011", "00000")},
      {"1;2;1;133;22;X;1;1;0;1;0;0;5",
       Article("", kCola, "22", x, "10000000", "0001000000", "00011", "00000")},
      // dp 0 counts as 1: the price is not scaled.
      {"1;2;1;133;5;X;1;2.25;0;0;0;0;1",
       Article("\xAF", kCola, "50", x, "20000000", "0001000000", "00011", "00000")},
      // Quantity in thousandths, the rest cut.
      {"1;2;1;133;0;X;1.2345;1;0;1;0;0;1",
       Article("\xAF", kCola, "00", x, "10000000", "4321000000", "00011", "00000")},
      // Groups, and a dp of 11, go as hex digits.
      {"1;2;1;133;22;X;1;0.53;0;3;15;-1;1",
       Article("\xAF", kCola, "22", x, "35000000", "0001000000",
               "FFFFF01"
               "3",
               "00000")},
      // A missing name keeps its 24 places.
      {"1;2;1;133;22;;1;1;0;1;0;0;1", Article("\xAF", kCola, "22", std::string(24, ' '), "10000000",
                                              "0001000000", "00011", "00000")},
  });
}

// dp and sg are taken without a guard: a missing ";" sends the next fields
// back to the start of the line, whose "1;" then gives 1.
TEST(PlanCommand, ArticleFieldsAfterAMissingDelimiterStartOver) {
  const std::string x = std::string(23, ' ') + "X";
  ExpectBodies({
      // tg is the last field: pay comes from "1;" at the start.
      {"1;2;1;133;22;X;1;1;0;3;2;4",
       Article("\xAF", kCola, "22", x, "00100000", "0001000000", "42013", "00000")},
      // dp is the last field: it fails and counts as 1; then sg reads the
      // Mode "1", tg the port "2;" and pay the cashNo "1;".
      {"1;2;1;133;22;X;1;2.25;0;3",
       Article("\xAF", kCola, "22", x, "20000000", "0001000000", "21011", "00000")},
      {"1;2;4;133;22;X;1;2.25;0;3",
       Article("\xDF", kCola, "22", x, "20000000", "0001000000", "21011", "00000")
           .replace(2, 4, "4000")},
  });
}

TEST(PlanCommand, QuietEndsAndTheUsageScreen) {
  struct Case {
    std::string line;
    bool usage;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"?", true},
      {"2;2;1;WHY?", true},
      {"2;0;1;X", false},
      {"2;2;0;X", false},
      {"2;2;;X", false},
      {"0;2;1", false},
      {"1;2;1;0;22;X;5;2.25;10.5;3;1;1;2", false},
      {"1;2;1;;22;X;5;2.25;10.5;3;1;1;2", false},
  };
  for (const auto& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    if (c.usage) {
      EXPECT_TRUE(std::holds_alternative<ShowUsage>(plan)) << c.line;
    } else {
      EXPECT_TRUE(std::holds_alternative<QuietEnd>(plan)) << c.line;
    }
  }
}

// A line is judged in one order: its length, a "?", an empty line, a
// missing ";", then the fields, so that the first of these it meets decides.
TEST(PlanCommand, TheOrderInWhichALineIsJudged) {
  const Refusal noSeparator{"", "", "no field separator in the command"};
  const std::string tooLong(127, '1');
  struct Case {
    std::string line;
    CommandPlan plan;
  };
  const std::vector<Case> cases = {
      {tooLong + "?",
       Refusal{"", "", "the command line has 128 bytes, more than the 126 the register takes"}},
      {"HELLO?", ShowUsage{false}},
      {"0;2;1?", ShowUsage{true}},  // a "?" behind a port of 0 still is a command not sent
      {"   ", ShowUsage{false}},
      {"HELLO", noSeparator},
      {"1", noSeparator},
      {"0", noSeparator},
      {"COM2", noSeparator},
      {"1;", QuietEnd{}},  // a command whose port reads as 0
      {"2;X;1;A", Refusal{"port", "X", "is not a number"}},
  };
  for (const auto& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    ASSERT_EQ(plan.index(), c.plan.index()) << c.line;
    if (const auto* refusal = std::get_if<Refusal>(&plan)) {
      EXPECT_EQ(*refusal, std::get<Refusal>(c.plan)) << c.line;
    }
    if (const auto* usage = std::get_if<ShowUsage>(&plan)) {
      EXPECT_EQ(usage->commandGiven, std::get<ShowUsage>(c.plan).commandGiven) << c.line;
    }
  }
}

// Where the register would read another amount or department than the
// caller wrote, nothing is sent.
TEST(PlanCommand, RefusesWhatWouldReachTheRegisterChanged) {
  struct Case {
    std::string line;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"0;2;1;1;1E400;3", "sum"},                   // ParseNumber overflows
      {"0;2;1;1;1E15;3", "sum"},                    // too large for an amount
      {"0;2;1;1;5;30", "sum"},                      // scaling by 10^29 overflows
      {"0;2;1;1;123456789012;1", "sum"},            // 12 digits in a field of 10
      {"0;2;1;1;-1234567890;1", "sum"},             // the sign would be cut
      {"1;2;1;133;22;X;1;1;100;1;0;0;1", "rabat"},  // -10000 loses its sign
      {"1;2;1;133;22;X;1;1;1E300;1;0;0;1", "rabat"},
      {"1;2;1;133;22;X;1;123456789;0;1;0;0;1", "price"},
      {"1;2;1;133;22;X;1;1;0;25;0;0;1", "price"},  // 10^24 overflows
      {"1;2;1;133;22;X;1E12;1;0;1;0;0;1", "qty"},  // x1000 overflows
      {"1;2;1;133;22;X;12345678;1;0;1;0;0;1", "qty"},
      {"1;2;1;133;22;X;1E400;1;0;1;0;0;1", "qty"},
      {"1;2;1;133;123;X;1;1;0;1;0;0;1", "dep"},
      {"1;2;1;133;-5;X;1;1;0;1;0;0;1", "dep"},
      {"1;2;1;133;40000;X;1;1;0;1;0;0;1", "dep"},
  };
  for (const auto& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    const auto* refusal = std::get_if<Refusal>(&plan);
    ASSERT_NE(refusal, nullptr) << c.line;
    EXPECT_EQ(refusal->field, c.field) << c.line;
    EXPECT_FALSE(refusal->reason.empty());
  }
}

// A number field that the caller wrote is read wholly, or the command is
// not sent: the register would otherwise get another value than the one
// written, or the command would be lost without a word. The rows marked
// sent or quiet are written so that they must stay as they are.
TEST(PlanCommand, NumberFieldsAreReadWhollyOrRefused) {
  enum Outcome { kSent, kQuiet, kRefused };
  struct Case {
    std::string line;
    Outcome outcome;
    std::string field;  // the field a refusal names
  };
  const std::string article = ";22;X;5;2.25;10.5;3;1;1;2";
  const std::vector<Case> cases = {
      // A comma is no decimal point; text after the number is no number.
      {"1;2;1;133;22;X;5;2,25;0;3;1;1;2", kRefused, "price"},
      {"0;2;1;1;20,50;3", kRefused, "sum"},
      {"1;2;1;133;22;X;5 szt;2.25;0;3;1;1;2", kRefused, "qty"},
      {"1;2;1;133;22;X;5;2.25PLN;0;3;1;1;2", kRefused, "price"},
      {"1;2;1;133;22;X;5;2.25;10%;3;1;1;2", kSent, ""},
      // A type mark that does not fit.
      {"1;2;1;133;22;X;5;2.25%;0;3;1;1;2", kRefused, "price"},
      {"1;2;1;133;5.5%;X;5;2.25;0;3;1;1;2", kRefused, "dep"},
      {"1;2;1;133;5%;X;5;2.25;0;3;1;1;2", kSent, ""},
      // A letter for a digit.
      {"l;2;1;133" + article, kRefused, "Mode"},
      {"1;2;1;133;22;X;5;2.25;0;x;1;1;2", kRefused, "dp"},
      {"1;2;1;133;22;X;5;2.25;0;3;O;1;2", kRefused, "sg"},
      {"0;2;1;l;20;3", kRefused, "pay"},
      {"0;2;1;1;20;x", kRefused, "dp"},
      // The leading fields: a port by name, a cash number past 16 bits or
      // with text, a Mode past 16 bits.
      {"1;COM2;1;133" + article, kRefused, "port"},
      {"1;2;40000;133" + article, kRefused, "cashNo"},
      {"1;2;1a;133" + article, kRefused, "cashNo"},
      {"40000;2;1;", kRefused, "Mode"},
      {"0;40000;1;", kRefused, "port"},
      // A code that reads as 0 only because it is no number.
      {"1;2;1;A100" + article, kRefused, "cod"},
      {"1;2;1;ABC123" + article, kRefused, "cod"},
      {"1;2;1;ABC" + article, kRefused, "cod"},
      {"1;2;1;1E400" + article, kRefused, "cod"},
      {"1;2;1;100A" + article, kSent, ""},
      {"1;2;1;12-3" + article, kSent, ""},
      // Amounts that are not numbers, or overflow.
      {"0;2;1;1;ABC;3", kRefused, "sum"},
      {"0;2;1;1;20;40000", kRefused, "dp"},
      {"1;2;1;133;22;X;5;1E400;0;3;1;1;2", kRefused, "price"},
      // Still read as before.
      {"1;2;1;133;22;X;1 000;2.25;0;3;1;1;2", kSent, ""},
      {"1;2;1;133;22;X;5; 2.25 ;0;3;1;1;2", kSent, ""},
      {"1;2;1;133;&H10;X;5;2.25;0;3;1;1;2", kSent, ""},
      {"1;2;1;133;22;X;1E1;2.25;0;3;1;1;2", kSent, ""},
      {"7;2;1;", kSent, ""},
      {"2;2;1;1;2;X", kSent, ""},
      // Fields that are empty, blank or not read keep their readings.
      {"1;2;1;133;;X;;;;3;1;1;2", kSent, ""},
      {"1;2;1;133;22;X;5;2.25;0;3", kSent, ""},          // sg, tg, pay start over at position 1
      {"1;2;1;133;22;X;5;2.25;0;3;1;AB;CD", kSent, ""},  // tg and pay: two characters
      {"0;2;1;1;  ;3", kSent, ""},
      {"0;2;1;X", kSent, ""},  // pay without ";" is not read
      {"2;2;;1;X", kQuiet, ""},
      {"2;2;;X", kQuiet, ""},
      // Quiet ends written so, and quiet ends before a bad field.
      {"1;2;1;0" + article, kQuiet, ""},
      {"1;2;1;000" + article, kQuiet, ""},
      {"1;2;0;133" + article, kQuiet, ""},
      {"1;0;1;133" + article, kQuiet, ""},
      {"1;0;X;133" + article, kQuiet, ""},
      {"1;2;1;0;22;X;5;2,25;0;3;1;1;2", kQuiet, ""},
      {"1;2;1;ABC;22;X;5;2,25;0;3;1;1;2", kRefused, "cod"},
      // A bad field before a quiet end is told.
      {"L;0;1;", kRefused, "Mode"},
      {"1;2;X;0" + article, kRefused, "cashNo"},
  };
  for (const auto& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    switch (c.outcome) {
      case kSent:
        EXPECT_TRUE(std::holds_alternative<Transmission>(plan)) << c.line;
        break;
      case kQuiet:
        EXPECT_TRUE(std::holds_alternative<QuietEnd>(plan)) << c.line;
        break;
      case kRefused: {
        const auto* refusal = std::get_if<Refusal>(&plan);
        ASSERT_NE(refusal, nullptr) << c.line;
        EXPECT_EQ(refusal->field, c.field) << c.line;
        break;
      }
    }
  }
}

TEST(PlanCommand, ARefusalQuotesTheFieldAsWritten) {
  const CommandPlan plan = PlanCommand("1;2;1;133;22;cola;5 szt;2.25;0;3;1;1;2");
  ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
  EXPECT_EQ(std::get<Refusal>(plan), (Refusal{"qty", "5 szt", "is not a number"}));
  const CommandPlan tooLong = PlanCommand("2;2;1;" + std::string(200, 'X') + "?");
  ASSERT_TRUE(std::holds_alternative<Refusal>(tooLong));
  EXPECT_EQ(std::get<Refusal>(tooLong).reason,
            "the command line has 207 bytes, more than the 126 the register takes");
}

TEST(PlanCommand, AmountsAtTheEdgeOfTheirFieldsAreSent) {
  ExpectBodies({
      {"0;2;1;1;9999999999;1",
       "\x04"
       "1000"
       "\xAF"
       "9999999999"
       "1"},
      {"1;2;1;133;99;X;1;1;99.99;1;0;0;1", Article("\xAF", kCola, "99", std::string(23, ' ') + "X",
                                                   "10000000", "0001000000", "00011", "9999-")},
      {"1;2;1;133;0;X;1;1;-999.99;1;0;0;1", Article("\xAF", kCola, "00", std::string(23, ' ') + "X",
                                                    "10000000", "0001000000", "00011", "99999")},
  });
}

}  // namespace
}  // namespace velmorat
