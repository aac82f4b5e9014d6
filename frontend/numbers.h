// Number conversion and rendering: the only way the program reads a number
// from a field, and the only ways it renders one.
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
double ParseNumber(const Text& s);

// `x` rounded to the nearest integer, ties to even. Fails with "Overflow"
// when the rounded value lies outside -32768 to 32767, or `x` is not finite.
int RoundToInt16(double x);

// One sign character (blank or "-") followed by the decimal digits of the
// absolute value: 0 gives " 0", -5 gives "-5". `n` is a small integer.
Text FormatInteger(int n);

// Upper-case hexadecimal digits without leading zeros; 0 gives "0".
Text FormatHex(std::uint32_t v);

}  // namespace velmorat
