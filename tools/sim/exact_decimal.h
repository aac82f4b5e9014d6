// Exact decimal numbers for the journal's money: an amount as the register's
// field carries it, with its point placed, and the products and sums of
// such amounts. Digits are kept as text of any length, so no product or sum
// is ever rounded or overflows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorat::sim {

struct ExactDecimal {
  bool negative = false;  // never set for zero
  std::string digits;     // magnitude without leading zeros; empty for zero
  int places = 0;         // how many of the digits stand after the point

  friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
};

// An amount text of the register's fields: "2000", "12.5", "-.5", "0".
std::optional<ExactDecimal> ParseDecimal(std::string_view text);

// The same number with its point moved `places` digits to the left.
ExactDecimal ShiftPointLeft(ExactDecimal value, int places);

ExactDecimal Multiply(const ExactDecimal& a, const ExactDecimal& b);
ExactDecimal Add(const ExactDecimal& a, const ExactDecimal& b);

// "11.25", "-0.005", "5.000": at least `leastPlaces` decimals, and every
// further decimal that is not a trailing zero, so nothing is ever cut.
std::string FormatDecimal(const ExactDecimal& value, int leastPlaces);

}  // namespace velmorat::sim
