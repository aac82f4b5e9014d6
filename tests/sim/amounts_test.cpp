// The money of a decoded frame with its point where the frame's
// decimal-point field puts it: a field that places no point, or one past
// what a 64-bit count keeps, and groups that leave it open give no amount.
#include "tools/sim/amounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmorat::sim {
namespace {

// Turns no amount into no text, so one EXPECT_EQ covers both outcomes. With 0 as the least number
// of decimals, trailing zeros go: 2000 with two places shows as "20".
std::optional<std::string> Shown(const std::optional<ExactDecimal>& amount) {
  if (!amount) return std::nullopt;
  return FormatDecimal(*amount, 0);
}

TEST(AmountsTest, PlacesOfTheDecimalPointField) {
  struct Case {
    int decimalPoint;
    std::optional<int> places;
  };
  // A field of n puts the point n - 1 digits from the right, so 3 gives 2 places. 19 with its 18
  // places is the last one taken; 20 is refused.
  const std::vector<Case> cases = {
      {-1, std::nullopt}, {0, std::nullopt},   {1, 0}, {3, 2}, {19, 18},
      {20, std::nullopt}, {255, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlacesOfDecimalPoint(c.decimalPoint), c.places) << c.decimalPoint;
}

TEST(AmountsTest, ArticleQuantityTimesPriceOnlyWhenItsReadingsAgree) {
  Article article;
  article.price = "225";
  article.quantity = "5000";
  article.discount = "-1050";
  // A single reading with field 3 means two places: 225 becomes 2.25, and 5000 thousandths are 5,
  // so the product is 5 x 2.25 = 11.25.
  article.groupReadings = {{"1", "1", "3"}};
  const ArticleAmounts agreed = AmountsOf(article);
  EXPECT_EQ(ArticleDecimalPoint(article), 3);
  EXPECT_EQ(FormatDecimal(agreed.quantity, 0), "5");
  EXPECT_EQ(FormatDecimal(agreed.discount, 0), "-10.5");
  EXPECT_EQ(agreed.places, 2);
  EXPECT_EQ(Shown(agreed.price), "2.25");
  EXPECT_EQ(Shown(agreed.product), "11.25");

  // A second reading with field 4 contradicts the 3, so price and product stay open. The quantity
  // is still 5, because its thousandths do not hang on that field.
  article.groupReadings.push_back({"1", "F", "4"});
  const ArticleAmounts open = AmountsOf(article);
  EXPECT_EQ(ArticleDecimalPoint(article), std::nullopt);
  EXPECT_EQ(FormatDecimal(open.quantity, 0), "5");
  EXPECT_EQ(open.places, std::nullopt);
  EXPECT_EQ(open.price, std::nullopt);
  EXPECT_EQ(open.product, std::nullopt);
}

TEST(AmountsTest, ClosingSumOnlyWithAPaymentPartAndAPlacedPoint) {
  struct Case {
    bool hasPaymentPart;
    int decimalPoint;
    std::optional<int> places;
    std::optional<std::string> sum;
  };
  // The last row has a usable field, 3, and a sum, yet gives neither places nor amount, because
  // the payment part is missing.
  const std::vector<Case> cases = {
      {true, 3, 2, "20"},
      {true, 1, 0, "2000"},
      {true, 0, std::nullopt, std::nullopt},
      {false, 3, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Closing closing;
    closing.hasPaymentPart = c.hasPaymentPart;
    closing.sum = "2000";
    closing.decimalPoint = c.decimalPoint;
    const ClosingSum sum = SumOf(closing);
    EXPECT_EQ(sum.places, c.places) << c.decimalPoint << " " << c.hasPaymentPart;
    EXPECT_EQ(Shown(sum.sum), c.sum) << c.decimalPoint << " " << c.hasPaymentPart;
  }
}

}  // namespace
}  // namespace velmorat::sim
