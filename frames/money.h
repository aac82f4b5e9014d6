// Money: amounts as exact counts of ten-thousandths of a unit.
//
// Apart from MoneyFromNumber, which takes the exact value of a double, all
// arithmetic here is exact integer arithmetic on the count; products that
// can leave 64 bits are formed in 128 bits. An operation that cannot deliver
// an in-range count fails with "Overflow": its Result holds that problem
// instead of an amount.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "frontend/text.h"

namespace velmorat {

struct MoneyValue {
  std::int64_t count = 0;  // ten-thousandths: 2.25 is 22500

  friend bool operator==(const MoneyValue&, const MoneyValue&) = default;
};

inline constexpr std::int64_t kCountsPerUnit = 10000;

inline constexpr MoneyValue MoneyFromUnits(std::int64_t units) {
  return MoneyValue{units * kCountsPerUnit};
}

enum class MoneyOrder { kLess, kEqual, kGreater };

// The exact value of `x` times 10,000, rounded to the nearest count (ties to
// even). Overflows when `x` is not finite or the count leaves 64 bits.
Result<MoneyValue> MoneyFromNumber(double x);

// The exact product of the two amounts, rounded to four decimals (ties to
// even).
Result<MoneyValue> MoneyTimes(MoneyValue a, MoneyValue b);

// Whole units, cut toward zero: -0.9999 gives 0. Never fails.
MoneyValue MoneyTruncate(MoneyValue v);

// The opposite sign. Overflows only for the most negative count.
Result<MoneyValue> MoneyNegate(MoneyValue v);

MoneyOrder MoneyCompare(MoneyValue a, MoneyValue b);

// v times 10^k exactly, decimals kept: 0.125 with k = 2 is 12.5. Zero stays
// zero for every k; any other amount overflows from k = 19 on, and for a
// negative k, which stands for no power of ten the register uses.
Result<MoneyValue> ScaleMoney(MoneyValue v, int k);

// v times 10^k, cut toward zero to whole units: 2.257 with k = 2 is 225. An
// amount with at most k decimals gives exactly its value times 10^k.
// Overflows as ScaleMoney does, and when the whole units no longer fit.
Result<MoneyValue> ScaleMoneyToWhole(MoneyValue v, int k);

// Sign position ("-" or blank), the whole units without leading zeros (none
// at all when they are 0), then "." and the decimals without trailing zeros
// when there are any. 0 gives " 0", 0.5 gives " .5", -1050 gives "-1050".
Text FormatMoney(MoneyValue v);

// The amount as the register reads it: FormatMoney without the blank sign
// position (cut to 15 characters), right-aligned in `w` characters padded
// with "0", then reversed. A text longer than `w` loses its leading
// characters silently, the "-" first; see AmountFits. A negative `w`
// gives the empty field.
Text AmountField(MoneyValue v, int w);

// Whether AmountField(v, w) carries the whole text of the amount, sign
// included, with nothing cut at either end. When it does not, the register
// would read another amount (-10000 in width 5 arrives as 10000), so the
// field must not be sent. Never fails; a negative `w` fits nothing.
bool AmountFits(MoneyValue v, int w);

}  // namespace velmorat
