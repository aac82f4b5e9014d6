/*
 * Checks decimal arithmetic that neither rounds nor wraps, from field text to shown text. Values
 * come from ParseDecimal, get their point from ShiftPointLeft, go through Multiply or Add and are
 * compared as FormatDecimal writes them. Fixed tables cover signs, zeros and sizes beyond 64 bits;
 * a random run then compares the results with plain integer arithmetic.
 */
#include "tools/sim/exact_decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmorat::sim {
namespace {

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. A text that
// does not parse fails the test, which then goes on with a default value.
ExactDecimal Parsed(const std::string& text) {
  const auto value = ParseDecimal(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(ExactDecimal{});
}

// The amount texts of the register's fields, with their point moved as the
// frame's decimal-point field says, shown with at least that many decimals.
TEST(ExactDecimalTest, FieldTextsWithTheirPointPlaced) {
  struct Case {
    std::string field;
    int places;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"225", 2, "2.25"},     {"2000", 2, "20.00"}, {"5000", 3, "5.000"},
      {"-1050", 2, "-10.50"}, {"50", 2, "0.50"},    {"0", 3, "0.000"},
      {".5", 2, "0.005"},     {"12.5", 2, "0.125"}, {"-.5", 0, "-0.5"},
      {"-3.75", 0, "-3.75"},  {"225", 0, "225"},    {"0001", 2, "0.01"},
      {"12.50", 1, "1.25"},   {"-0", 2, "0.00"},    {"99999999", 18, "0.000000000099999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // The places serve twice, as the shift and as the least number of decimals. That minimum pads
    // 2000 to "20.00" but cuts nothing off: ".5" moved by 2 shows as "0.005". Zeros beyond it go,
    // so "12.50" moved by 1 is "1.25".
    EXPECT_EQ(FormatDecimal(ShiftPointLeft(Parsed(c.field), c.places), c.places), c.shown);
  }
  for (const std::string bad : {"", "-", ".", "1.2.3", "1-2", "+5", "1 2", "a"}) {
    EXPECT_FALSE(ParseDecimal(bad)) << bad;
  }
}

TEST(ExactDecimalTest, ProductsAndSumsAreExact) {
  struct Case {
    std::string a;
    std::string b;
    std::string product;
    std::string sum;
  };
  const std::vector<Case> cases = {
      {"5.000", "2.25", "11.25", "7.25"},
      {"2.500", "1.75", "4.375", "4.25"},
      {"-1.500", "0.85", "-1.275", "-0.65"},
      {"-2", "-3.5", "7", "-5.5"},
      {"0.001", "0.01", "0.00001", "0.011"},
      {"1.5", "-1.5", "-2.25", "0"},
      {"0", "-7.25", "0", "-7.25"},
      // Far beyond 64 bits: nothing is rounded or wraps.
      {"9999999999.999", "99999999.99", "999999999899900000.00001", "10099999999.989"},
      {"-9223372036854775808", "-9223372036854775808", "85070591730234615865843651857942052864",
       "-18446744073709551616"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " and " + c.b);
    EXPECT_EQ(FormatDecimal(Multiply(Parsed(c.a), Parsed(c.b)), 0), c.product);
    EXPECT_EQ(FormatDecimal(Add(Parsed(c.a), Parsed(c.b)), 0), c.sum);
    // Compares the values themselves, not their text, so both orders must give equal
    // representations too.
    EXPECT_EQ(Add(Parsed(c.a), Parsed(c.b)), Add(Parsed(c.b), Parsed(c.a)));
  }
}

// Against the machine's own integers, wherever those cannot overflow:
// counts of thousandths and hundredths, as quantity and price carry them.
TEST(ExactDecimalTest, AgreesWithIntegerArithmeticOnCounts) {
  std::mt19937_64 random(11);
  // With at most eight digits each, a product stays below 10^16 and fits a 64-bit integer. The
  // fixed seed gives the same pairs on each run.
  std::uniform_int_distribution<std::int64_t> count(-99'999'999, 99'999'999);
  const auto text = [](std::int64_t value, int places) {
    return FormatDecimal(ShiftPointLeft(Parsed(std::to_string(value)), places), places);
  };
  for (int i = 0; i < 20000; ++i) {
    const auto a = count(random);
    const auto b = count(random);
    SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
    const auto x = ShiftPointLeft(Parsed(std::to_string(a)), 3);
    const auto y = ShiftPointLeft(Parsed(std::to_string(b)), 2);
    // Thousandths times hundredths count hundred-thousandths, hence 5 places. With a = 5000 and b
    // = 225 the product is 1125000, shown as 11.25000; for the sum b is first brought to
    // thousandths, 5000 + 2250 = 7250, shown as 7.250.
    ASSERT_EQ(FormatDecimal(Multiply(x, y), 5), text(a * b, 5));
    ASSERT_EQ(FormatDecimal(Add(x, y), 3), text(a + b * 10, 3));
  }
}

}  // namespace
}  // namespace velmorat::sim
