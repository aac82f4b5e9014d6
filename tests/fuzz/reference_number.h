// A slow, independent reading of a number field, and of whether the field
// holds one number and nothing else, for the fuzzer to hold ParseNumber and
// ReadFieldNumber against. It shares no code with frontend/numbers.cpp and uses
// no library conversion: the value is formed in exact integer arithmetic and
// rounded to a double bit by bit.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmorat::fuzz {

struct ReferenceOutcome {
  enum class Kind {
    kValue,    // `bits` is the double the field stands for
    kFailure,  // the field fails with `failureCode`
    // A sign right after "&H", "&O" or "&" ("&H-1"), or a based number
    // beyond 32 bits ("&H100000000"): a reading of its own could give such a
    // text a value, so no value is held against ParseNumber. What matters is
    // that the value never reaches the register: the driver judges such a
    // text not wholly a number (the sign is no digit) or out of range, so a
    // field written so has its command refused whatever its reading. Only
    // the article's tg and pay, two characters each, are taken as they
    // read; they have no room for a digit behind the sign, so they read as
    // 0 either way.
    kEitherReading,
  };
  Kind kind = Kind::kEitherReading;
  std::uint64_t bits = 0;
  int failureCode = 0;
  // A nonzero value too small for a double rounds to a zero whose sign is
  // nobody's business: the register only ever sees it as 0.
  bool eitherZero = false;
  // The text is one number and nothing else but blanks: a digit at least in
  // the mantissa, or after the "&H" / "&O" / "&" prefix, and behind the
  // number and its type mark only blanks. Whether it then converts is told
  // by `kind`. Not set for kEitherReading, whose fields are refused anyway.
  bool wholly = false;
};

ReferenceOutcome ReferenceParseNumber(std::string_view text);

// The exact decimal value digits x 10^exponent rounded to the nearest
// double, ties to even; nothing when it rounds to infinity.
struct RoundedDouble {
  bool overflow = false;
  std::uint64_t bits = 0;
};
RoundedDouble RoundDecimal(std::uint64_t digits, long exponent, bool negative);

}  // namespace velmorat::fuzz
