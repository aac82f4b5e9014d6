// The money in a decoded frame as a person reads it: each amount field with
// its point where the frame's decimal-point field puts it, and the article's
// quantity times price, exactly. How the register rounds that product and
// applies the discount field is the register's own business, not ours.
#pragma once

#include <optional>

#include "tools/sim/exact_decimal.h"
#include "tools/sim/frame_decoder.h"

namespace velmorat::sim {

// Decimals of a price or sum for a decimal-point field: one fewer than its
// value. A field of 0 places no point at all, and from 19 decimals on not
// even the largest 64-bit count would keep a digit before the point; such
// amounts are shown as received.
std::optional<int> PlacesOfDecimalPoint(int decimalPoint);

struct ArticleAmounts {
  ExactDecimal quantity;  // the field counts thousandths
  ExactDecimal discount;  // the field counts hundredths; negative: a surcharge
  // Price, its decimals and quantity x price; none when the groups leave
  // the decimal point open or it places no point.
  std::optional<int> places;
  std::optional<ExactDecimal> price;
  std::optional<ExactDecimal> product;
};

ArticleAmounts AmountsOf(const Article& article);

// The decimal-point field the article's every reading agrees on.
std::optional<int> ArticleDecimalPoint(const Article& article);

struct ClosingSum {
  std::optional<int> places;
  std::optional<ExactDecimal> sum;  // none without a payment part or a placed point
};

ClosingSum SumOf(const Closing& closing);

}  // namespace velmorat::sim
