#include "frames/money.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "frames/encoders.h"

namespace velmorat {
namespace {

// 128-bit integers are a compiler extension; every product of two counts fits.
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 WideMagnitude;

constexpr std::int64_t kMinCount = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();

// 10^18 times the largest count magnitude stays below 2^123, so every power
// a scaling can succeed with is formed without leaving 128 bits.
constexpr int kLargestUsefulPower = 18;

constexpr Wide PowerOfTen(int k) {
  Wide p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

Problem BeyondCountRange() { return Problem{failures::kOverflow, {}}; }

Result<MoneyValue> CountInRange(Wide count) {
  if (count < kMinCount || count > kMaxCount) return BeyondCountRange();
  return MoneyValue{static_cast<std::int64_t>(count)};
}

// The magnitude as an unsigned count; the most negative count has one.
std::uint64_t Magnitude(std::int64_t c) {
  const auto bits = static_cast<std::uint64_t>(c);
  return c < 0 ? ~bits + 1 : bits;
}

// `n` / 2^`shift` rounded to nearest, halfway to even.
WideMagnitude ShiftRightToNearestEven(WideMagnitude n, int shift) {
  // n stays below 2^67, so beyond this shift the quotient is below a half.
  if (shift >= 100) return 0;
  const WideMagnitude quotient = n >> shift;
  const WideMagnitude remainder = n & ((WideMagnitude{1} << shift) - 1);
  const WideMagnitude half = WideMagnitude{1} << (shift - 1);
  const bool up = remainder > half || (remainder == half && (quotient & 1) != 0);
  return up ? quotient + 1 : quotient;
}

}  // namespace

Result<MoneyValue> MoneyFromNumber(double x) {
  if (!std::isfinite(x)) return BeyondCountRange();
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const auto biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // x is exactly mantissa * 2^exponent; subnormals have no hidden bit.
  const std::uint64_t mantissa =
      biasedExponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int exponent = (biasedExponent == 0 ? 1 : biasedExponent) - 1075;

  // Below 2^67: the product of x and 10,000 as an integer times 2^exponent.
  const WideMagnitude scaled = static_cast<WideMagnitude>(mantissa) * kCountsPerUnit;
  const WideMagnitude limit = negative ? WideMagnitude{1} << 63 : WideMagnitude{kMaxCount};

  WideMagnitude magnitude = 0;
  if (exponent >= 0) {
    if (scaled != 0 && (exponent > 63 || scaled > (limit >> exponent))) return BeyondCountRange();
    magnitude = scaled << exponent;
  } else {
    magnitude = ShiftRightToNearestEven(scaled, -exponent);
    if (magnitude > limit) return BeyondCountRange();
  }
  const auto unsignedCount = static_cast<std::uint64_t>(magnitude);
  return MoneyValue{static_cast<std::int64_t>(negative ? ~unsignedCount + 1 : unsignedCount)};
}

Result<MoneyValue> MoneyTimes(MoneyValue a, MoneyValue b) {
  const Wide product = static_cast<Wide>(a.count) * b.count;
  Wide quotient = product / kCountsPerUnit;
  const Wide remainder = product % kCountsPerUnit;  // takes the sign of the product
  const Wide twiceRest = 2 * (remainder < 0 ? -remainder : remainder);
  if (twiceRest > kCountsPerUnit || (twiceRest == kCountsPerUnit && (quotient & 1) != 0)) {
    quotient += product < 0 ? -1 : 1;
  }
  return CountInRange(quotient);
}

MoneyValue MoneyTruncate(MoneyValue v) { return MoneyValue{v.count - v.count % kCountsPerUnit}; }

Result<MoneyValue> MoneyNegate(MoneyValue v) {
  if (v.count == kMinCount) return BeyondCountRange();
  return MoneyValue{-v.count};
}

MoneyOrder MoneyCompare(MoneyValue a, MoneyValue b) {
  if (a.count < b.count) return MoneyOrder::kLess;
  if (a.count > b.count) return MoneyOrder::kGreater;
  return MoneyOrder::kEqual;
}

Result<MoneyValue> ScaleMoney(MoneyValue v, int k) {
  if (k < 0) return BeyondCountRange();
  if (v.count == 0) return v;
  if (k > kLargestUsefulPower) return BeyondCountRange();
  return CountInRange(static_cast<Wide>(v.count) * PowerOfTen(k));
}

Result<MoneyValue> ScaleMoneyToWhole(MoneyValue v, int k) {
  if (k < 0) return BeyondCountRange();
  if (v.count == 0) return v;
  // A nonzero amount times 10^19 or more has at least 10^15 whole units,
  // whose count no longer fits.
  if (k > kLargestUsefulPower) return BeyondCountRange();
  const Wide wholeUnits = static_cast<Wide>(v.count) * PowerOfTen(k) / kCountsPerUnit;
  return CountInRange(wholeUnits * kCountsPerUnit);
}

Text FormatMoney(MoneyValue v) {
  const std::uint64_t m = Magnitude(v.count);
  Text text(1, v.count < 0 ? '-' : ' ');
  if (m == 0) return text + "0";
  const std::uint64_t units = m / static_cast<std::uint64_t>(kCountsPerUnit);
  const std::uint64_t decimals = m % static_cast<std::uint64_t>(kCountsPerUnit);
  // The register's amounts carry no "0" before the point.
  if (units != 0) text += std::to_string(units);
  if (decimals != 0) {
    Text digits = std::to_string(decimals + static_cast<std::uint64_t>(kCountsPerUnit)).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

namespace {

constexpr std::size_t kAmountTextLimit = 15;

// The text an amount field starts from: a non-negative amount loses its
// blank sign position; the cut to 15 characters is left to the caller.
Text UncutFieldText(MoneyValue v) {
  const Text t = FormatMoney(v);
  return v.count >= 0 ? t.substr(1) : t;
}

}  // namespace

Text AmountField(MoneyValue v, int w) {
  Text t = UncutFieldText(v);
  if (v.count >= 0) t = t.substr(0, kAmountTextLimit);
  const Text padded = Text(kAmountTextLimit, '0') + t;
  const auto width = static_cast<std::size_t>(w < 0 ? 0 : w);
  const Text field = width >= padded.size() ? padded : padded.substr(padded.size() - width);
  return ReverseText(field);
}

bool AmountFits(MoneyValue v, int w) {
  if (w < 0) return false;
  const Text t = UncutFieldText(v);
  if (v.count >= 0 && t.size() > kAmountTextLimit) return false;
  return t.size() <= static_cast<std::size_t>(w);
}

}  // namespace velmorat
