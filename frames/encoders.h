// Field encoders and the frame around a command body.
//
// The register reads numbers as fixed-width decimal digits with the ones
// digit first, texts in reverse character order, and small codes as nibble
// pairs. A frame is the body, the two-character length of the whole frame,
// the two-character checksum of body and length, and ETX.
#pragma once

#include <cstdint>

#include "base/text_type.h"

namespace velmorat {

inline constexpr char kEndOfText = '\x03';

// One sign character (blank or "-") followed by the decimal digits of the
// absolute value: 0 gives " 0", -5 gives "-5". `n` is a small integer.
Text FormatInteger(int n);

// Upper-case hexadecimal digits without leading zeros; 0 gives "0".
Text FormatHex(std::uint32_t v);

// `s` with its characters in reverse order.
Text ReverseText(const Text& s);

// (n MOD 16) + "0", then (n DIV 16) + "0", with DIV cut toward zero and MOD
// taking the sign of n: 33 gives "12", 300 gives "<B".
Text NibblePair(int n);

// The exclusive or of all bytes of `s`; 0 for the empty text.
int XorSum(const Text& s);

// The digits of `n` without sign, at most `w` of them, padded with "0" on
// the left to `w` characters, then reversed: CountField(1, 4) is "1000".
Text CountField(int n, int w);

// The body followed by its length pair, checksum pair and ETX.
Text BuildFrame(const Text& body);

}  // namespace velmorat
