// Number conversion: the only way the program reads a number from a field.
//
// ParseNumber and RoundToInt16 are operations of the field reading: where
// they fail, they abandon the step under the field rule
// (frontend/field_rule.h). ReadFieldNumber is the reading's answer for the
// check and never fails.
#pragma once

#include <cstdint>

#include "frontend/text.h"

namespace velmorat {

// The smallest and largest small integers (16-bit signed).
inline constexpr int kSmallIntMin = -32768;
inline constexpr int kSmallIntMax = 32767;

// Reads `s` as far as it forms a number and returns its value as a double.
// Leading blanks (space, tab, LF, CR) are skipped and blanks inside a
// decimal number ignored; sign, mantissa with at most one ".", an "E" or
// "D" exponent, then an optional type mark ("!", "#", "%", "&", "@") after
// optional blanks. "&H" (hex), "&O" and a bare "&" (octal) read 16- and
// 32-bit two's-complement integers. At most 19 significant digits take
// part; the value is rounded to the nearest double, ties to even. Text that
// does not begin with a number gives 0.
// Fails with "Overflow" when the value rounds to infinity, and with "Type
// mismatch" when a "%", "&" or "@" mark does not fit the number.
//
// Where the reading rules leave a choice:
// - A mantissa without any digit ("-", ".", "-.") is empty: it counts as
//   written without "." and takes no exponent letter, so "E5%" and ".%"
//   give 0 rather than "Type mismatch".
// - An exponent letter counts as a written exponent even without digits:
//   "1E%" fails with "Type mismatch".
// - The mark is checked before the value: "1E400%" fails with "Type
//   mismatch", "1E400#" with "Overflow".
// - A value too small for a double keeps its sign: "-1E-400" gives -0.0.
// - A sign is no digit of an "&H" / "&O" / "&" number: "&H-1" gives 0.
// - An "&H" / "&O" / "&" number beyond 32 bits ("&H100000000") fails with
//   "Overflow", as a decimal number beyond the double range does.
double ParseNumber(const Text& s);

// How the text of a number field reads as a whole.
enum class NumberReading {
  kNumber,             // a number and nothing else, blanks aside
  kNotWhollyANumber,   // no digit at all, or more than a number ("2,25", "5 PCS", "A100")
  kBeyondDoubleRange,  // wholly a number, too large for a double
  kTypeMismatch,       // wholly a number whose type mark does not fit it
};

struct FieldNumber {
  NumberReading reading = NumberReading::kNumber;
  bool converted = true;  // ParseNumber delivered `value`
  double value = 0.0;     // ParseNumber's value; 0 when it did not convert
};

// ParseNumber's value of `s`, and whether the number is all that `s` holds
// besides blanks: a caller that wrote "2,25" or "5 PCS" meant something
// ParseNumber does not read, and the value would be another than theirs.
// Never fails.
FieldNumber ReadFieldNumber(const Text& s);

// `x` rounded to the nearest integer, ties to even. Fails with "Overflow"
// when the rounded value lies outside -32768 to 32767, or `x` is not finite.
int RoundToInt16(double x);

}  // namespace velmorat
