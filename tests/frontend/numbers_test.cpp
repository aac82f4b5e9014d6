/*
 * Checks how text becomes a double and how a double is rounded to a 16-bit integer, with tables of
 * inputs and exact results. Parse runs ParseNumber inside a Step and keeps either the value or the
 * failure; ExpectValues and ExpectFailures compare that Outcome row by row. The rounding tests
 * call Step directly, the last of them on numbers ParseNumber has just read.
 */
#include "frontend/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frontend/field_rule.h"

namespace velmorat {
namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kTrueMin = std::numeric_limits<double>::denorm_min();

// What a conversion gave: its value, or the failure that stopped it.
struct Outcome {
  // Parse sets exactly one of the two members; the helpers below rely on this when a failed
  // assertion prints the other one.
  std::optional<double> value;
  std::optional<Failure> failure;
};

Outcome Parse(const Text& s) {
  Outcome outcome;
  if (const auto step = Step([&] { outcome.value = ParseNumber(s); }); !step) {
    outcome.failure = step.problem().failure;
  }
  return outcome;
}

struct ValueCase {
  std::string text;
  double value;
};

void ExpectValues(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases) {
    const Outcome outcome = Parse(c.text);
    // The streamed text is evaluated only when the assertion fails, so failure is dereferenced
    // only when there is no value. ASSERT_TRUE leaves this helper, not the calling test: later
    // rows are skipped, but a following ExpectFailures still runs.
    ASSERT_TRUE(outcome.value.has_value())
        << '"' << c.text << "\" failed: " << outcome.failure->message;
    // Exact comparison, without a tolerance; 0.0 and -0.0 count as equal, so the sign of a zero
    // needs std::signbit.
    EXPECT_EQ(*outcome.value, c.value) << '"' << c.text << '"';
  }
}

struct FailureCase {
  std::string text;
  Failure failure;
};

void ExpectFailures(const std::vector<FailureCase>& cases) {
  for (const auto& c : cases) {
    const Outcome outcome = Parse(c.text);
    ASSERT_TRUE(outcome.failure.has_value()) << '"' << c.text << "\" gave " << *outcome.value;
    EXPECT_EQ(*outcome.failure, c.failure)
        << '"' << c.text << "\" failed with " << outcome.failure->message;
  }
}

// Text that does not fit ends the number instead of failing. In "1E3E4" the second E stops the
// reading at 1E3 = 1000.
TEST(ParseNumber, ReadsOnlyAsFarAsTheTextFormsANumber) {
  ExpectValues({
      {"", 0},
      {";5", 0},
      {"ABC", 0},
      {"-", 0},
      {"+", 0},
      {"E5", 0},
      {".", 0},
      {"12ABC", 12},
      {"2.25;10.5", 2.25},
      {"2,25", 2},
      {"1.2.3", 1.2},
      {"..5", 0},
      {"1-2", 1},
      {"1 -2", 1},
      {"1E3E4", 1000},
      {"7$", 7},
  });
}

// The escape "\x0B" stands in a literal of its own, because "\x0B5" would be read as one longer
// escape. Form feed is no blank either: it ends "5\f6" at 5, where a blank would have given 56.
TEST(ParseNumber, SkipsBlanksBeforeAndInsideADecimalNumber) {
  ExpectValues({
      {"   133", 133},
      {"1 3 3", 133},
      {"- 1 . 5", -1.5},
      {"\t\n\r 7", 7},
      {"+ 4", 4},
      {"1 E 3", 1000},
      {"1E - 3", 0.001},
      {"2 . 5 D - 1", 0.25},
      {"\x0B"
       "5",
       0},  // vertical tab is no blank
      {"5\f6", 5},
  });
}

TEST(ParseNumber, ReadsMantissaAndExponentInEitherCase) {
  ExpectValues({
      {".5", 0.5},
      {"5.", 5},
      {"-.5", -0.5},
      {"+2.25", 2.25},
      {"1E3", 1000},
      {"1e3", 1000},
      {"2.5D-1", 0.25},
      {"2.5d-1", 0.25},
      {"1E", 1},
      {"1E+", 1},
      {"1E-", 1},
      {"1E+2", 100},
      {"0.1", 0.1},
      {"5.E1", 50},
      {".5E1", 5},
      {"000123", 123},
      {"1E0000000000000000000000000000002", 100},
  });
}

// With a zero mantissa neither sign nor exponent matters: "-0E400" does not overflow and does not
// give -0.0.
TEST(ParseNumber, AnAllZeroMantissaIsPositiveZero) {
  for (const std::string text :
       {"0", "-0", "-0.000", "-.0E5", "0E99999999999999999999", "-0E400", "-", "-."}) {
    const Outcome outcome = Parse(text);
    ASSERT_TRUE(outcome.value.has_value()) << text;
    EXPECT_EQ(*outcome.value, 0.0) << text;
    EXPECT_FALSE(std::signbit(*outcome.value)) << text;
  }
}

TEST(ParseNumber, ANegativeValueTooSmallForADoubleKeepsItsSign) {
  const double value = ParseNumber("-1E-400");
  EXPECT_EQ(value, 0.0);
  EXPECT_TRUE(std::signbit(value));
}

// The 300 blanks exceed the window, so the first two rows show that blanks do not use it up. In
// the third, "1", 126 zeros and "E" make 128 characters; the "5" is cut and the empty exponent
// counts as 0. Leading zeros do use the window up: after 128 of them the "1" is lost.
TEST(ParseNumber, OnlyThe128CharactersAfterLeadingBlanksTakePart) {
  const std::string blanks(300, ' ');
  // "1" and 127 zeros fill the window; the zero behind it is cut off.
  ExpectValues({
      {blanks + "1" + std::string(127, '0'), 1e127},
      {blanks + "1" + std::string(128, '0'), 1e127},
      {'1' + std::string(126, '0') + "E5", 1e126},  // the exponent lies outside
      {std::string(127, '0') + "1", 1},
      {std::string(128, '0') + "1", 0},
  });
}

// Just above 2^53 = 9007199254740992 doubles are 2 apart. The value ending in 993 is midway
// between 992 and 994 and goes to 992, whose significand is even; 995 goes up to 996 for the same
// reason.
TEST(ParseNumber, RoundsToNearestWithTiesToEven) {
  ExpectValues({
      // 2^53 + 1 and 2^53 + 3 lie halfway between two doubles.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"-9007199254740993", -9007199254740992.0},
      {"9007199254740993.001", 9007199254740994.0},
      {"0.30000000000000004", 0.30000000000000004},
      {"2.2250738585072011E-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072012E-308", 0x1p-1022},
  });
}

// "9007199254740993.0001" has 16 + 4 digits; dropping the last leaves an exact tie. The cut does
// not round: "1234567890123456789999.5" keeps the digits up to 789 and scales them by 10^3,
// although 790 would be nearer.
TEST(ParseNumber, DigitsBeyondTheNineteenthCountAsZeros) {
  ExpectValues({
      // The twentieth digit would lift the tie; cut, it stays a tie.
      {"9007199254740993.0001", 9007199254740992.0},
      {"9007199254740993.00000000000009", 9007199254740992.0},
      // Leading zeros are not significant, before or after the ".".
      {"000009007199254740993.0001", 9007199254740992.0},
      {"0.00009007199254740993000100000", 9007199254740993e-20},
      // Cut digits still move the point.
      {"12345678901234567891", 12345678901234567890.0},
      {"1234567890123456789012345", 1234567890123456789e6},
      {"1234567890123456789999.5", 1234567890123456789e3},
  });
}

// The border 2^1024 - 2^970 is near 1.7976931348623158079E308. Cut to 19 digits,
// "1.79769313486231580794" becomes 1.797693134862315807, which is below it and gives the largest
// double; "1.797693134862315808" loses no digit and lies above.
TEST(ParseNumber, FailsWithOverflowOnlyWhenTheValueRoundsToInfinity) {
  ExpectValues({
      {"1.7976931348623157E308", kMaxDouble},
      {"1.7976931348623158E308", kMaxDouble},
      {"-1.7976931348623158E308", -kMaxDouble},
      // Exactly above 2^1024 - 2^970 with 21 digits, but not with its first 19.
      {"1.79769313486231580794E308", kMaxDouble},
      {"179769313486231570000E288", kMaxDouble},
  });
  ExpectFailures({
      {"1.797693134862315808E308", failures::kOverflow},
      {"-1.797693134862315808E308", failures::kOverflow},
      {"1E400", failures::kOverflow},
      {"1E309", failures::kOverflow},
      {"1E99999999999999999999", failures::kOverflow},
      {"1E18446744073709551616", failures::kOverflow},  // 2^64: must not wrap to 0
      {"1" + std::string(100, '0') + "E300", failures::kOverflow},
  });
}

// The exponent -(2^64 + 1) must not wrap: taken as -1 it would turn the third row into 0.5.
TEST(ParseNumber, UnderflowGivesTheNearestDoubleWithoutFailure) {
  ExpectValues({
      {"1E-400", 0},
      {"1E-99999999999999999999", 0},
      {"5E-18446744073709551617", 0},
      {"4.9406564584124654E-324", kTrueMin},
      {"2.4703282292062327E-324", 0},           // below half the smallest subnormal
      {"2.470328229206232721E-324", kTrueMin},  // above it
      {"1E-310", 1e-310},
      {"0.000000001E-300", 1e-309},
  });
}

// A mark counts only directly where the number ends, blanks aside: "5X%" stops at X and does not
// reach the "%".
TEST(ParseNumber, TypeMarksAreTakenAfterBlanksAndNeverChangeTheValue) {
  ExpectValues({
      {"5%", 5},
      {"5 %", 5},
      {"2.25#", 2.25},
      {"2.25!", 2.25},
      {"1E3#", 1000},
      {"1E3!", 1000},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"-0%", 0},
      {"%", 0},
      {"-2147483648&", -2147483648.0},
      {"2147483647&", 2147483647.0},
      {"40000&", 40000},
      {"5%X", 5},
      {"5%%", 5},
      {"5X%", 5},
      {"E5%", 0},
      {".E5%", 0},
      {"1.2.3%", 1.2},
      {"1-2%", 1},
      {"5 & H1", 5},
      // the money mark
      {"2.25\x40", 2.25},
      {"1.2345\x40", 1.2345},
      {"5\x40", 5},
      {"-.5\x40", -0.5},
      {"922337203685477.5807\x40", 922337203685477.5807},
      {"-922337203685477.5808\x40", -922337203685477.5808},
      {"0000000000000922337203685477.5807\x40", 922337203685477.5807},
  });
  // The written form is checked as well as the range: a "." or an exponent rules out "%" and "&"
  // even for a whole value such as "5.0".
  ExpectFailures({
      {"5.0%", failures::kTypeMismatch},
      {"5.%", failures::kTypeMismatch},
      {"40000%", failures::kTypeMismatch},
      {"32768%", failures::kTypeMismatch},
      {"-32769%", failures::kTypeMismatch},
      {"1E2%", failures::kTypeMismatch},
      {"1E%", failures::kTypeMismatch},
      {"99999999999999999999999999%", failures::kTypeMismatch},
      {"1.5&", failures::kTypeMismatch},
      {"2147483648&", failures::kTypeMismatch},
      {"-2147483649&", failures::kTypeMismatch},
      {"1E2&", failures::kTypeMismatch},
      {"1.23456\x40", failures::kTypeMismatch},
      {"1.23450\x40", failures::kTypeMismatch},  // written digits count, not their value
      {"1E2\x40", failures::kTypeMismatch},
      {"922337203685477.5808\x40", failures::kTypeMismatch},
      {"-922337203685477.5809\x40", failures::kTypeMismatch},
      {"922337203685478\x40", failures::kTypeMismatch},
      {"18446744073709551616\x40", failures::kTypeMismatch},
      // The mark is checked before the value is.
      {"1E400%", failures::kTypeMismatch},
  });
}

// A pattern that fits in 16 bits is read as a signed 16-bit number, a larger one as signed 32-bit:
// &HFFFF is -1, but &H10000 is 65536. The value decides, not the count of digits. Unlike in a
// decimal number, a blank ends the digits, so "&H1 F" is 1.
TEST(ParseNumber, ReadsHexadecimalAndOctalPatterns) {
  ExpectValues({
      {"&HFF", 255},
      {"&hff", 255},
      {"&HfF", 255},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H7FFFFFFF", 2147483647.0},
      {"&H000000000000000000FFFF", -1},
      {"&17", 15},
      {"&O17", 15},
      {"&o17", 15},
      {"&177777", -1},
      {"&200000", 65536},
      {"&37777777777", -1},
      {"  &HFF", 255},
      {"&H1 F", 1},
      {"&H 1F", 0},
      {"& H1F", 0},
      {"&H", 0},
      {"&", 0},
      {"&O", 0},
      {"&18", 1},
      {"&O8", 0},
      {"&H1G", 1},
      {"&HFF%", 255},
      {"&H1.5", 1},
      // A sign is no digit of such a number.
      {"&H-1", 0},
      {"&-7", 0},
      {"&O+7", 0},
  });
  ExpectFailures({
      {"&H100000000", failures::kOverflow},
      {"&O40000000000", failures::kOverflow},
      {"&H" + std::string(40, 'F'), failures::kOverflow},
  });
}

// 32767.5 rounds to the even 32768, which is out of range, while -32768.5 rounds to the even
// -32768 and passes. 0.49999999999999994 catches an implementation that adds 0.5 and takes the
// floor, since that sum rounds to 1.
TEST(RoundToInt16, RoundsHalfwayToEvenAndTestsTheRoundedValue) {
  struct Case {
    double x;
    std::optional<int> result;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {0, 0},
      {-0.0, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-1.5, -2},
      {-2.5, -2},
      {0.5, 0},
      {-0.5, 0},
      {1.4999999999999998, 1},
      {0.49999999999999994, 0},
      {2.5000000000000004, 3},
      {-7.7, -8},
      {32767, 32767},
      {32767.4, 32767},
      {32767.5, std::nullopt},
      {-32768, -32768},
      {-32768.5, -32768},
      {-32768.6, std::nullopt},
      {40000, std::nullopt},
      {1e300, std::nullopt},
      {-1e300, std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<int> result;
    const auto step = Step([&] { result = RoundToInt16(c.x); });
    EXPECT_EQ(result, c.result) << c.x;
    if (!step) {
      EXPECT_EQ(step.problem().failure, failures::kOverflow) << c.x;
    }
  }
}

TEST(RoundToInt16, IntegerFieldsConvertThroughParseNumber) {
  // The 1 is subtracted before rounding: 3.5 - 1 = 2.5 gives 2, while rounding first would give 4
  // - 1 = 3.
  EXPECT_EQ(RoundToInt16(ParseNumber("2.5") - 1), 2);
  EXPECT_EQ(RoundToInt16(ParseNumber("3.5") - 1), 2);
  EXPECT_EQ(RoundToInt16(ParseNumber("0") - 1), -1);
  EXPECT_EQ(RoundToInt16(ParseNumber("&HFFFF")), -1);
  EXPECT_FALSE(Step([] { RoundToInt16(ParseNumber("&H8000") - 1); }));
}

}  // namespace
}  // namespace velmorat
