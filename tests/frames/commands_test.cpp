// The command bodies from checked commands, without any command line: each
// field of the record lands where the register reads it.
#include "frames/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frames/encoders.h"
#include "tests/support/hex_text.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

// One unit is 10,000 counts, so Units(225) reaches an amount field as 225, while the raw
// MoneyValue{125000} used further down is 12.5.
MoneyValue Units(std::int64_t units) { return MoneyFromUnits(units); }

// The amounts are already scaled: a price of 2.25 stands here as 225, a quantity of 5 as 5000 and
// a discount of 10.5 as -1050. Code and name are already padded to 13 and 24 characters.
CheckedArticle Cola() {
  CheckedArticle article;
  article.cashNo = 1;
  article.code = "          133";
  article.dep = 22;
  article.name = "COCA COLA" + std::string(15, ' ');
  article.price = Units(225);
  article.qty = Units(5000);
  article.discount = Units(-1050);
  article.tg = 1;
  article.sg = 1;
  article.dp = 3;
  article.pay = 2;
  return article;
}

struct BodyCase {
  std::string label;
  Text body;
  Text expected;
};

// Both sides are compared as hex text, so that a failure shows control and selector bytes
// readably.
void ExpectBodies(const std::vector<BodyCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(testing::HexText(c.body), testing::HexText(c.expected)) << c.label;
  }
}

// The cash number is cut to its first four digits before it is reversed: 12345 leaves 1234, sent
// as 4321.
TEST(CommandBodies, TextLine) {
  ExpectBodies({
      {"message", TextLineBody({1, "QUORVELANTIS" + std::string(10, ' ')}),
       "\x02\xFE"
       "1000" +
           std::string(10, ' ') + "SITNALEVROUQ"},
      {"cashNo of five digits keeps four", TextLineBody({12345, std::string(22, ' ')}),
       "\x02\xFE"
       "4321" +
           std::string(22, ' ')},
  });
}

// The last field is the places plus one, as 16-bit hex: 2 sends 3, -1 sends 0, and -2 gives -1,
// hence FFFF. The literals are split after a hex escape because it would take the digits that
// follow as part of itself.
TEST(CommandBodies, Closing) {
  ExpectBodies({
      {"no payment", ClosingBody({1, std::nullopt}),
       "\x04"
       "1000"},
      {"pay 1, 20 with two places", ClosingBody({1, ClosingPayment{1, Units(2000), 2}}),
       "\x04"
       "1000"
       "\xAF"
       "0002000000"
       "3"},
      {"pay 9 has no selector", ClosingBody({1, ClosingPayment{9, Units(2000), 2}}),
       "\x04"
       "1000"
       "0002000000"
       "3"},
      {"places -1 sends the digit 0", ClosingBody({1, ClosingPayment{4, Units(20), -1}}),
       "\x04"
       "1000"
       "\xDF"
       "0200000000"
       "0"},
      {"places -2 sends FFFF", ClosingBody({1, ClosingPayment{2, Units(20), -2}}),
       "\x04"
       "1000"
       "\xBF"
       "0200000000"
       "FFFF"},
      {"decimals stay in the field", ClosingBody({1, ClosingPayment{3, MoneyValue{125000}, 2}}),
       "\x04"
       "1000"
       "\xCF"
       "5.21000000"
       "3"},
  });
}

// The second byte is the selector: mode 3 changes it from BF to 2F, and pay 5 drops it, moving the
// later fields up by one.
TEST(CommandBodies, Article) {
  CheckedArticle variant3 = Cola();
  variant3.variant3 = true;
  CheckedArticle noSelector = Cola();
  noSelector.pay = 5;
  CheckedArticle wide = Cola();
  wide.dep = 5;
  wide.tg = 0xFFFF;
  wide.sg = 15;
  wide.dp = 11;
  wide.discount = Units(1050);
  const std::string cola =
      "\x02\xBF"
      "1000"
      "331" +
      std::string(10, ' ') +
      "0000"
      "22" +
      std::string(15, ' ') +
      "ALOC ACOC"
      "52200000"
      "0005000000"
      "1"
      "1"
      "01"
      "3"
      "0501-";
  // Hex groups are not padded or cut, so tg FFFF makes this body three bytes longer than the
  // first.
  ExpectBodies({
      {"the usage screen's example", ArticleBody(Cola()), cola},
      {"mode 3 selector", ArticleBody(variant3), Text(cola).replace(1, 1, 1, '\x2F')},
      {"pay 5 sends no selector", ArticleBody(noSelector), Text(cola).erase(1, 1)},
      {"hex groups and dp, one-digit department", ArticleBody(wide),
       "\x02\xBF"
       "1000"
       "331" +
           std::string(10, ' ') +
           "0000"
           "50" +
           std::string(15, ' ') +
           "ALOC ACOC"
           "52200000"
           "0005000000"
           "FFFF"
           "F"
           "01"
           "B"
           "05010"},
  });
  EXPECT_EQ(ArticleBody(Cola()).size(), 77u);
}

TEST(CommandFrame, FramesTheBodyOfTheCommand) {
  EXPECT_EQ(CommandFrame({2, EmptyCommand{}}), "5050\x03"s);
  EXPECT_EQ(CommandFrame({2, CheckedArticle(Cola())}), BuildFrame(ArticleBody(Cola())));
  // The 77 body bytes plus five give 82, hex 52, sent low nibble first as 25; the checksum 9E
  // follows as >9.
  EXPECT_EQ(CommandFrame({2, CheckedArticle(Cola())}).substr(77), "25>9\x03");
}

}  // namespace
}  // namespace velmorat
