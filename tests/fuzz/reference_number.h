// A slow, independent reading of a number field, for the fuzzer to hold
// ParseNumber against. It shares no code with frontend/numbers.cpp and uses
// no library conversion: the value is formed in exact integer arithmetic and
// rounded to a double bit by bit.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmorat::fuzz {

struct ReferenceOutcome {
  enum class Kind {
    kValue,        // `bits` is the double the field stands for
    kFailure,      // the field fails with `failureCode`
    kUnspecified,  // the field's reading is the implementer's choice
  };
  Kind kind = Kind::kUnspecified;
  std::uint64_t bits = 0;
  int failureCode = 0;
  // A nonzero value too small for a double rounds to a zero whose sign is
  // nobody's business: the register only ever sees it as 0.
  bool eitherZero = false;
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
