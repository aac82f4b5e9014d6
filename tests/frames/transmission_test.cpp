// The whole way from a command line to what goes to the register.
#include "frames/transmission.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "frames/encoders.h"
#include "tests/support/hex_text.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

std::string Hex(const std::string& bytes) { return testing::HexText(bytes); }

// An article body from its fields as the register reads them.
std::string Article(const std::string& selector, const std::string& cod13, const std::string& dep2,
                    const std::string& name24, const std::string& price8,
                    const std::string& qty10, const std::string& groupsAndDp,
                    const std::string& discount5) {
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
      {"2;2;1;QUORVELANTIS", 2,
       "\x02\xFE" "1000" + std::string(10, ' ') + "SITNALEVROUQ" + "12" "9?" "\x03"},
      {"0;2;1;", 2, "\x04" "1000" ":0?0\x03"},
      {"0;2;1;1;20;3", 2, "\x04" "1000" "\xAF" "0002000000" "3" "61" "<9" "\x03"},
      {"1;2;1;133;22;COCA COLA;5;2.25;10.5;3;1;1;2", 2,
       Article("\xBF", kCola, "22", kColaName, "52200000", "0005000000", "11013", "0501-") +
           "25" ">9" "\x03"},
  };
  for (const auto& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    const auto* transmission = std::get_if<Transmission>(&plan);
    ASSERT_NE(transmission, nullptr) << c.line;
    EXPECT_EQ(transmission->port, c.port) << c.line;
    EXPECT_EQ(Hex(transmission->frame), Hex(c.frame)) << c.line;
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
    EXPECT_EQ(Hex(transmission->frame), Hex(BuildFrame(c.body))) << c.line;
  }
}

TEST(PlanCommand, LeadingFields) {
  ExpectBodies({
      {";2;1;", "\x04" "1000"},                    // empty Mode field: closing
      {"40000;2;1;", "\x04" "1000"},               // Mode does not convert: stays 0
      {"2.5;2;1;X", "\x02\xFE" "1000" + std::string(21, ' ') + "X"},  // 2.5 rounds to 2
      {"3.5;2;1;X", ""},                           // 3.5 rounds to 4: no such command
      {"0;2;12345;", "\x04" "4321"},
      {"0;1; 7 ;", "\x04" "7000"},
  });
}

TEST(PlanCommand, TextLine) {
  ExpectBodies({
      {"2;2;1;", "\x02\xFE" "1000" + std::string(22, ' ')},
      {"2;2;1;GOOD;DAY", "\x02\xFE" "1000" + std::string(14, ' ') + "YAD;DOOG"},
      {"2;2;1;ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\x02\xFE" "1000" "VUTSRQPONMLKJIHGFEDCBA"},
      {"2;2;1;\xE9T\xE9\x09", "\x02\xFE" "1000" + std::string(18, ' ') + "\x09\xE9T\xE9"},
  });
}

TEST(PlanCommand, Closing) {
  ExpectBodies({
      {"0;2;1;1", "\x04" "1000"},                  // pay without ";": no payment part
      {"0;2;1;;20;3", "\x04" "1000"},              // empty pay field is not read
      {"0;2;1;1;20", "\x04" "1000" "\xAF" "0200000000" "1"},
      {"0;2;1;9;20;3", "\x04" "1000" "0002000000" "3"},
      {"0;2;1;4;20;3", "\x04" "1000" "\xDF" "0002000000" "3"},
      {"0;2;1;1;ABC;3", "\x04" "1000" "\xAF" "0000000000" "3"},
      {"0;2;1;1;;3", "\x04" "1000" "\xAF" "0000000000" "3"},
      {"0;2;1;1;0.125;3", "\x04" "1000" "\xAF" "5.21000000" "3"},
      {"0;2;1;1;20;0", "\x04" "1000" "\xAF" "0200000000" "0"},      // dp -1: unscaled
      {"0;2;1;1;20;-1", "\x04" "1000" "\xAF" "0200000000" "FFFF"},  // dp -2
      {"0;2;1;1;20;2.5", "\x04" "1000" "\xAF" "0002000000" "3"},    // 1.5 rounds to 2
      {"0;2;1;1;20;3.5", "\x04" "1000" "\xAF" "0002000000" "3"},    // 2.5 rounds to 2
      {"0;2;1;1;-20;1", "\x04" "1000" "\xAF" "02-0000000" "1"},
      {"0;2;1;1;20;40000", "\x04" "1000" "\xAF" "0200000000" "1"},  // dp fails: stays 0
  });
}

TEST(PlanCommand, Article) {
  const std::string x = std::string(23, ' ') + "X";
  ExpectBodies({
      {"3;2;1;133;22;COCA COLA;5;2.25;10.5;3;1;1;2",
       Article("\x2F", kCola, "22", kColaName, "52200000", "0005000000", "11013", "0501-")},
      // A code longer than 13 keeps its last 13 characters; a name is cut at 24.
      {"1;2;1;12345678901234567;5;ABCDEFGHIJKLMNOPQRSTUVWXYZ;1;1;0;1;0;0;1",
       Article("\xAF", "7654321098765", "50", "XWVUTSRQPONMLKJIHGFEDCBA", "10000000",
               "0001000000", "00011", "00000")},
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
       Article("\xAF", kCola, "22", x, "35000000", "0001000000", "FFFFF01" "3", "00000")},
      // A missing name keeps its 24 places.
      {"1;2;1;133;22;;1;1;0;1;0;0;1",
       Article("\xAF", kCola, "22", std::string(24, ' '), "10000000", "0001000000", "00011",
               "00000")},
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
       Article("\xDF", kCola, "22", x, "20000000", "0001000000", "21011", "00000").replace(
           2, 4, "4000")},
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
      {"ABC", false},
      {"2;0;1;X", false},
      {"2;2;0;X", false},
      {"2;2;;X", false},
      {"0;2;1", false},
      {"0;40000;1;", false},
      {"1;2;1;0;22;X;5;2.25;10.5;3;1;1;2", false},
      {"1;2;1;ABC;22;X;5;2.25;10.5;3;1;1;2", false},
      {"1;2;1;;22;X;5;2.25;10.5;3;1;1;2", false},
      {"1;2;1;1E400;22;X;5;2.25;10.5;3;1;1;2", false},  // a code that cannot convert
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

// Where the register would read another amount or department than the
// caller wrote, nothing is sent.
TEST(PlanCommand, RefusesWhatWouldReachTheRegisterChanged) {
  struct Case {
    std::string line;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"0;2;1;1;1E400;3", "sum"},               // ParseNumber overflows
      {"0;2;1;1;1E15;3", "sum"},                // too large for an amount
      {"0;2;1;1;5;30", "sum"},                  // scaling by 10^29 overflows
      {"0;2;1;1;123456789012;1", "sum"},        // 12 digits in a field of 10
      {"0;2;1;1;-1234567890;1", "sum"},         // the sign would be cut
      {"1;2;1;133;22;X;1;1;100;1;0;0;1", "rabat"},   // -10000 loses its sign
      {"1;2;1;133;22;X;1;1;1E300;1;0;0;1", "rabat"},
      {"1;2;1;133;22;X;1;123456789;0;1;0;0;1", "price"},
      {"1;2;1;133;22;X;1;1;0;25;0;0;1", "price"},    // 10^24 overflows
      {"1;2;1;133;22;X;1E12;1;0;1;0;0;1", "qty"},    // x1000 overflows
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

TEST(PlanCommand, AmountsAtTheEdgeOfTheirFieldsAreSent) {
  ExpectBodies({
      {"0;2;1;1;9999999999;1", "\x04" "1000" "\xAF" "9999999999" "1"},
      {"1;2;1;133;99;X;1;1;99.99;1;0;0;1",
       Article("\xAF", kCola, "99", std::string(23, ' ') + "X", "10000000", "0001000000",
               "00011", "9999-")},
      {"1;2;1;133;0;X;1;1;-999.99;1;0;0;1",
       Article("\xAF", kCola, "00", std::string(23, ' ') + "X", "10000000", "0001000000",
               "00011", "99999")},
  });
}

}  // namespace
}  // namespace velmorat
