#include "frames/money.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frontend/field_rule.h"

namespace velmorat {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

MoneyValue Count(std::int64_t c) { return MoneyValue{c}; }

// A delivered count or the failure, so one table can hold both.
struct Outcome {
  std::optional<std::int64_t> count;  // nothing: fails with "Overflow"
};

template <typename Operation>
void ExpectOutcome(const Outcome& expected, Operation&& operation, const std::string& label) {
  const Result<MoneyValue> result = operation();
  if (expected.count) {
    ASSERT_TRUE(result) << label << " overflowed";
    EXPECT_EQ(result->count, *expected.count) << label;
  } else {
    ASSERT_FALSE(result) << label << " delivered " << result->count;
    EXPECT_EQ(result.problem().failure, failures::kOverflow) << label;
  }
}

// ---------------------------------------------------------------------------
// MoneyFromNumber

TEST(MoneyFromNumber, RoundsTheExactValueOfTheDoubleToNearestEven) {
  struct Case {
    double x;
    Outcome outcome;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {20.0, {200000}},
      {2.25, {22500}},
      {1.005, {10050}},  // just below 1.005, still nearer 10050 than 10049
      {0.03125, {312}},  // exactly 312.5: to the even count
      {0.09375, {938}},  // exactly 937.5: to the even count
      {-0.03125, {-312}},
      {-0.09375, {-938}},
      {0.00005, {1}},  // just above 0.5 counts; a rounded product gives 0
      {0.00025, {3}},  // just above 2.5 counts; a rounded product gives 2
      {-0.00005, {-1}},
      {-0.00025, {-3}},
      {0.0, {0}},
      {-0.0, {0}},
      {std::numeric_limits<double>::denorm_min(), {0}},
      {-std::numeric_limits<double>::denorm_min(), {0}},
      {std::numeric_limits<double>::min(), {0}},
      {922337203685477.5, {9223372036854775000}},
      {-922337203685477.5, {-9223372036854775000}},
      {922337203685477.625, {}},
      {-922337203685477.625, {}},
      {1e15, {}},
      {-1e15, {}},
      {0x1p63, {}},
      {std::numeric_limits<double>::max(), {}},
      {-std::numeric_limits<double>::max(), {}},
      {inf, {}},
      {-inf, {}},
      {std::numeric_limits<double>::quiet_NaN(), {}},
  };
  for (const auto& c : cases) {
    char label[64];
    std::snprintf(label, sizeof label, "%a", c.x);
    ExpectOutcome(
        c.outcome, [&] { return MoneyFromNumber(c.x); }, label);
  }
}

// On x86-64 a long double keeps 64 mantissa bits: the product of a double
// and 10,000 needs at most 63, so it is exact there and nearbyintl rounds it
// to nearest even. That gives an independent reference for many doubles.
std::optional<std::int64_t> ReferenceCount(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const long double rounded = std::nearbyintl(static_cast<long double>(x) * 10000.0L);
  if (rounded < -0x1p63L || rounded >= 0x1p63L) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

TEST(MoneyFromNumber, AgreesWithAnExactExtendedPrecisionProduct) {
  if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no 64-bit long double";
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<std::int64_t> counts(-9223372036854775000, 9223372036854775000);
  std::uniform_int_distribution<int> decimals(0, 8);
  std::uniform_real_distribution<double> magnitudes(-8.0, 16.0);

  std::vector<double> inputs;
  for (int i = 0; i < 20000; ++i) {
    // Halfway points between counts, where rounding errors show first.
    const double half =
        (static_cast<double>(counts(random) >> decimals(random) * 7) + 0.5) / 10000.0;
    inputs.push_back(half);
    // Decimal texts as a caller writes them, as strtod reads them.
    const std::string text = std::to_string(counts(random) >> 30) + "." +
                             std::to_string(counts(random) & 0xFFFFF).substr(0, 5);
    inputs.push_back(std::strtod(text.c_str(), nullptr));
    // Any magnitude, above and below the count range.
    inputs.push_back(std::pow(10.0, magnitudes(random)) * (i % 2 == 0 ? 1 : -1));
    // Any bit pattern: subnormals, infinities and NaNs included.
    inputs.push_back(std::bit_cast<double>(static_cast<std::uint64_t>(counts(random)) * 2));
    // Ties that are exact: small dyadic fractions of a count.
    inputs.push_back(static_cast<double>(counts(random) >> 20) / 10000.0 / 32.0);
  }
  const std::size_t base = inputs.size();
  for (std::size_t i = 0; i < base; ++i) {
    inputs.push_back(std::nextafter(inputs[i], 0.0));
    inputs.push_back(std::nextafter(inputs[i], inputs[i] < 0 ? -1e300 : 1e300));
  }

  int mismatches = 0;
  for (const double x : inputs) {
    const auto expected = ReferenceCount(x);
    const Result<MoneyValue> result = MoneyFromNumber(x);
    std::optional<std::int64_t> actual;
    if (result) actual = result->count;
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << x << ": expected "
                    << (expected ? std::to_string(*expected) : "Overflow") << ", got "
                    << (actual ? std::to_string(*actual) : "Overflow");
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------
// MoneyTimes, MoneyTruncate, MoneyNegate, MoneyCompare

TEST(MoneyTimes, RoundsTheExactProductToNearestEven) {
  struct Case {
    std::int64_t a;
    std::int64_t b;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {50000, 10000000, {50000000}},  // quantity 5 times 1000
      {12345, 10000000, {12345000}},  // quantity 1.2345 times 1000
      {105000, 1000000, {10500000}},  // discount 10.5 times 100
      {-105550, 1000000, {-10555000}},
      {1, 5000, {0}},   // 0.00005: halfway, to even
      {1, 15000, {2}},  // 0.00015: halfway, to even
      {1, 25000, {2}},
      {-1, 5000, {0}},
      {-1, 15000, {-2}},
      {-1, 25000, {-2}},
      {1, 5001, {1}},
      {1, 4999, {0}},
      {-1, 5001, {-1}},
      {-1, 4999, {0}},
      {kMax, 10000, {kMax}},  // times 1: the 128-bit product comes back
      {kMin, 10000, {kMin}},
      {kMin, -10000, {}},
      {4611686018427387904, 15000, {6917529027641081856}},  // 2^62 times 1.5
      {4611686018427387904, 20000, {}},                     // 2^63
      {kMax, kMax, {}},
      {kMin, kMin, {}},
      {0, kMin, {0}},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.a) + " * " + std::to_string(c.b);
    ExpectOutcome(
        c.outcome, [&] { return MoneyTimes(Count(c.a), Count(c.b)); }, label);
    ExpectOutcome(
        c.outcome, [&] { return MoneyTimes(Count(c.b), Count(c.a)); }, label + " swapped");
  }
}

TEST(MoneyTruncate, CutsTowardZeroToWholeUnits) {
  struct Case {
    std::int64_t in;
    std::int64_t out;
  };
  const std::vector<Case> cases = {
      {12345678, 12340000},
      {-12345678, -12340000},
      {-9999, 0},
      {9999, 0},
      {10000, 10000},
      {-10000, -10000},
      {0, 0},
      {kMax, 9223372036854770000},
      {kMin, -9223372036854770000},
  };
  for (const auto& c : cases) EXPECT_EQ(MoneyTruncate(Count(c.in)).count, c.out) << c.in;
}

TEST(MoneyNegate, FailsOnlyForTheMostNegativeCount) {
  const std::vector<std::int64_t> counts = {0, 1, -1, 10500000, -10500000, kMax, kMin + 1};
  for (const auto c : counts) EXPECT_EQ(MoneyNegate(Count(c))->count, -c) << c;
  ExpectOutcome(
      Outcome{}, [] { return MoneyNegate(Count(kMin)); }, "most negative");
}

TEST(MoneyCompare, IsTheSignedOrderOfTheCounts) {
  EXPECT_EQ(MoneyCompare(Count(-1), Count(0)), MoneyOrder::kLess);
  EXPECT_EQ(MoneyCompare(Count(0), Count(0)), MoneyOrder::kEqual);
  EXPECT_EQ(MoneyCompare(Count(0), Count(-1)), MoneyOrder::kGreater);
  EXPECT_EQ(MoneyCompare(Count(kMin), Count(kMax)), MoneyOrder::kLess);
  EXPECT_EQ(MoneyCompare(Count(kMax), Count(kMin)), MoneyOrder::kGreater);
}

// ---------------------------------------------------------------------------
// ScaleMoney, ScaleMoneyToWhole

TEST(ScaleMoney, MultipliesExactlyAndKeepsDecimals) {
  struct Case {
    std::int64_t count;
    int k;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {200000, 2, {20000000}},  // closing amount 20 with dp 2
      {1250, 2, {125000}},      // 0.125 becomes 12.5
      {10000, 14, {1000000000000000000}},
      {10000, 15, {}},
      {1, 18, {1000000000000000000}},
      {-1, 18, {-1000000000000000000}},
      {9, 18, {9000000000000000000}},
      {10, 18, {}},
      {1, 19, {}},
      {-1, 19, {}},
      {1, 32767, {}},
      {kMin, 0, {kMin}},
      {kMin, 1, {}},
      {0, 20, {0}},
      {0, 32767, {0}},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.count) + " * 10^" + std::to_string(c.k);
    ExpectOutcome(
        c.outcome, [&] { return ScaleMoney(Count(c.count), c.k); }, label);
  }
}

TEST(ScaleMoneyToWhole, CutsTheScaledAmountTowardZero) {
  struct Case {
    std::int64_t count;
    int k;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {22500, 2, {2250000}},  // 2.25 -> 225
      {22570, 2, {2250000}},  // 2.257 -> 225
      {-22570, 2, {-2250000}},
      {10050, 2, {1000000}},    // 1.005 -> 100
      {22500, 0, {20000}},      // 2.25 -> 2
      {5300, 2, {530000}},      // 0.53 -> 53
      {10000, 4, {100000000}},  // 1 -> 10000
      {-9999, 0, {0}},
      {1, 5, {100000}},  // 0.0001 -> 10
      {kMax, 0, {9223372036854770000}},
      {kMin, 0, {-9223372036854770000}},
      {kMax, 1, {}},
      {922337203685477, 4, {9223372036854770000}},
      {922337203685478, 4, {}},
      {1, 19, {}},
      {-1, 19, {}},
      {1, 32767, {}},
      {0, 32767, {0}},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.count) + " * 10^" + std::to_string(c.k);
    ExpectOutcome(
        c.outcome, [&] { return ScaleMoneyToWhole(Count(c.count), c.k); }, label);
  }
}

// An amount with at most k decimals is a whole number n of 10^-k units; its
// value times 10^k is n units, with nothing to cut.
TEST(ScaleMoneyToWhole, AmountsWithAtMostKDecimalsScaleExactly) {
  std::mt19937_64 random(7);
  constexpr std::int64_t kMostUnits = kMax / kCountsPerUnit;
  for (int k = 0; k <= 18; ++k) {
    // One 10^-k unit in counts when k <= 4, else the units in one count.
    std::int64_t ratio = 1;
    for (int i = 0; i < (k <= 4 ? 4 - k : k - 4); ++i) ratio *= 10;
    const std::int64_t bound = k <= 4 ? kMostUnits : kMostUnits / ratio;
    std::uniform_int_distribution<std::int64_t> draw(-bound, bound);
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t n = draw(random);
      const std::int64_t count = k <= 4 ? n * ratio : n;
      const std::int64_t units = k <= 4 ? n : n * ratio;
      ASSERT_EQ(ScaleMoneyToWhole(Count(count), k)->count, units * kCountsPerUnit)
          << count << " * 10^" << k;
    }
  }
}

// ---------------------------------------------------------------------------
// FormatMoney, AmountField, AmountFits

TEST(FormatMoney, SignPositionUnitsAndDecimalsWithoutSpareZeros) {
  struct Case {
    std::int64_t count;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, " 0"},
      {20000000, " 2000"},
      {22500, " 2.25"},
      {5000, " .5"},
      {-5000, "-.5"},
      {500, " .05"},
      {1, " .0001"},
      {-1, "-.0001"},
      {-10500000, "-1050"},
      {125000, " 12.5"},
      {1000500, " 100.05"},
      {12345678, " 1234.5678"},
      {10000, " 1"},
      {100000, " 10"},
      {10010, " 1.001"},
      {kMax, " 922337203685477.5807"},
      {kMin, "-922337203685477.5808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMoney(Count(c.count)), c.text) << c.count;
}

TEST(AmountField, PadsWithZerosAndReversesForTheRegister) {
  struct Case {
    std::int64_t count;
    int width;
    std::string field;
  };
  const std::vector<Case> cases = {
      {20000000, 10, "0002000000"},
      {10500000, 5, "05010"},
      {-10500000, 5, "0501-"},
      {2250000, 8, "52200000"},
      {125000, 10, "5.21000000"},
      {-10550000, 5, "5501-"},
      {-100000000, 5, "00001"},  // the "-" is lost: the register reads 10000
      {0, 10, "0000000000"},
      {0, 1, "0"},
      {0, 0, ""},
      {5000, 3, "5.0"},
      {-5000, 4, "5.-0"},
      // A non-negative text keeps at most 15 characters, its tail cut.
      {kMax, 20, "77458630273322900000"},
      // Padding stops after 15 zeros.
      {10000, 20, "1000000000000000"},
      // A negative text is never cut at its tail.
      {kMin, 21, "8085.774586302733229-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AmountField(Count(c.count), c.width), c.field) << c.count << " in " << c.width;
  }
  EXPECT_EQ(AmountField(Count(1), -1), "");
}

// How the register reads a field: reversed, leading zeros skipped, an
// optional "-", units and at most four decimals. Nothing when it is no
// amount at all.
__extension__ typedef __int128 WideCount;
std::optional<WideCount> ReadField(const std::string& field) {
  std::string s(field.rbegin(), field.rend());
  s.erase(0, s.find_first_not_of('0') == std::string::npos ? s.size() : s.find_first_not_of('0'));
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  const auto point = s.find('.');
  const std::string units = s.substr(0, point);
  std::string decimals = point == std::string::npos ? "" : s.substr(point + 1);
  if (decimals.size() > 4) return std::nullopt;
  decimals.resize(4, '0');
  WideCount value = 0;
  for (const char ch : units + decimals) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return negative ? -value : value;
}

TEST(AmountFits, TellsWhetherTheFieldCarriesTheWholeAmount) {
  struct Case {
    std::int64_t count;
    int width;
    bool fits;
  };
  const std::vector<Case> cases = {
      {-100000000, 5, false},  // "-10000"
      {100000000, 5, true},
      {-10500000, 5, true},  // "-1050"
      {-10500000, 4, false},
      {999990000, 5, true},
      {1000000000, 5, false},
      {125000, 4, true},  // "12.5"
      {125000, 3, false},
      {0, 1, true},
      {0, 0, false},
      {1, -1, false},
      {kMax, 20, false},  // twenty characters, but the field keeps fifteen
      {kMax, 32767, false},
      {1000000000000000000, 15, true},  // "100000000000000"
      {1000000000000000000, 14, false},
      {123456789012340, 15, true},  // "12345678901.234"
      {123456789012340, 14, false},
      {kMin, 21, true},
      {kMin, 20, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AmountFits(Count(c.count), c.width), c.fits) << c.count << " in " << c.width;
  }
}

// Whatever the amount and width, AmountFits must agree with what the
// register would read from the field that AmountField builds.
TEST(AmountFits, AgreesWithTheAmountTheRegisterReadsBack) {
  std::mt19937_64 random(99);
  std::uniform_int_distribution<int> shifts(0, 63);
  std::vector<std::int64_t> counts = {0, 1, -1, kMax, kMin, 10000, -10000, 5000, -5000};
  for (int i = 0; i < 5000; ++i) {
    const auto c = static_cast<std::int64_t>(random()) >> shifts(random);
    counts.push_back(c);
    counts.push_back(c / 10000 * 10000);
  }
  for (const auto c : counts) {
    for (int w = 1; w <= 24; ++w) {
      const Text field = AmountField(Count(c), w);
      const bool readsBack = ReadField(field) == WideCount{c};
      ASSERT_EQ(AmountFits(Count(c), w), readsBack)
          << c << " in " << w << " gives \"" << field << "\"";
    }
  }
}

}  // namespace
}  // namespace velmorat
