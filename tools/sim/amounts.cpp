/*
 * Turns the integer counts of a decoded article or closing into exact decimals, and leaves price,
 * product or sum empty when the frame does not settle where the point goes.
 */
#include "tools/sim/amounts.h"

namespace velmorat::sim {

namespace {

constexpr int kQuantityPlaces = 3;
constexpr int kDiscountPlaces = 2;
constexpr int kMostPlaces = 18;

// The decoder has already checked the amount fields' texts.
ExactDecimal Field(const std::string& text, int places) {
  return ShiftPointLeft(ParseDecimal(text).value_or(ExactDecimal{}), places);
}

}  // namespace

// Field 1 gives 0 places, 3 gives 2 and 19 gives 18; 0 and 20 give none.
std::optional<int> PlacesOfDecimalPoint(int decimalPoint) {
  if (decimalPoint < 1 || decimalPoint - 1 > kMostPlaces) return std::nullopt;
  return decimalPoint - 1;
}

std::optional<int> ArticleDecimalPoint(const Article& article) {
  if (article.groupReadings.empty()) return std::nullopt;
  const auto& first = article.groupReadings.front().decimalPoint;
  // One differing reading is enough to leave the point open, and so the price and product too.
  for (const auto& reading : article.groupReadings) {
    if (reading.decimalPoint != first) return std::nullopt;
  }
  return HexValue(first);
}

ArticleAmounts AmountsOf(const Article& article) {
  ArticleAmounts amounts;
  amounts.quantity = Field(article.quantity, kQuantityPlaces);
  amounts.discount = Field(article.discount, kDiscountPlaces);
  if (const auto decimalPoint = ArticleDecimalPoint(article)) {
    amounts.places = PlacesOfDecimalPoint(*decimalPoint);
  }
  // With decimal point 3, quantity 1500 and price 250 become 1.500 and 2.50, and the product 3.75.
  if (amounts.places) {
    amounts.price = Field(article.price, *amounts.places);
    amounts.product = Multiply(amounts.quantity, *amounts.price);
  }
  return amounts;
}

ClosingSum SumOf(const Closing& closing) {
  ClosingSum sum;
  if (!closing.hasPaymentPart) return sum;
  sum.places = PlacesOfDecimalPoint(closing.decimalPoint);
  if (sum.places) sum.sum = Field(closing.sum, *sum.places);
  return sum;
}

}  // namespace velmorat::sim
