// ParseNumber against the slow reference reading: every field text gives
// the same double, bit for bit, or the same failure.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/numbers.h"
#include "base/failure.h"
#include "tests/fuzz/reference_number.h"

namespace {

using velmorat::fuzz::ReferenceOutcome;

struct Actual {
  bool failed = false;
  int failureCode = 0;
  std::uint64_t bits = 0;
};

Actual RunParseNumber(const velmorat::Text& text) {
  Actual actual;
  try {
    const double value = velmorat::ParseNumber(text);
    std::memcpy(&actual.bits, &value, sizeof value);
  } catch (const velmorat::RunFailure& failure) {
    actual.failed = true;
    actual.failureCode = failure.failure().code;
  }
  return actual;
}

double FromBits(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool Agree(const ReferenceOutcome& expected, const Actual& actual) {
  switch (expected.kind) {
    case ReferenceOutcome::Kind::kUnspecified:
      return true;
    case ReferenceOutcome::Kind::kFailure:
      return actual.failed && actual.failureCode == expected.failureCode;
    case ReferenceOutcome::Kind::kValue:
      if (actual.failed) return false;
      if (expected.eitherZero) return (actual.bits << 1) == 0;
      return actual.bits == expected.bits;
  }
  return false;
}

[[noreturn]] void Report(const velmorat::Text& text, const ReferenceOutcome& expected,
                         const Actual& actual) {
  std::fprintf(stderr, "FINDING: ParseNumber disagrees with the reference on the text (hex):");
  for (const char c : text) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n  reference: ");
  if (expected.kind == ReferenceOutcome::Kind::kFailure) {
    std::fprintf(stderr, "failure %d\n", expected.failureCode);
  } else {
    std::fprintf(stderr, "%.17g (%a, bits %016llX)\n", FromBits(expected.bits),
                 FromBits(expected.bits), static_cast<unsigned long long>(expected.bits));
  }
  std::fprintf(stderr, "  ParseNumber: ");
  if (actual.failed) {
    std::fprintf(stderr, "failure %d\n", actual.failureCode);
  } else {
    std::fprintf(stderr, "%.17g (%a, bits %016llX)\n", FromBits(actual.bits), FromBits(actual.bits),
                 static_cast<unsigned long long>(actual.bits));
  }
  std::abort();
}

// Values worked out by hand, so that a fault in the reference itself shows
// before the fuzzer trusts it: the overflow threshold 2^1024 - 2^970, the
// halfway point 2^-1075 below the least subnormal, and ties to even.
void CheckReference() {
  struct Known {
    const char* text;
    double value;  // ignored when `failureCode` is set
    int failureCode;
  };
  const Known known[] = {
      {"", 0.0, 0},
      {"1 3 3", 133.0, 0},
      {"- 1 . 5", -1.5, 0},
      {"2.5D-1", 0.25, 0},
      {"1E", 1.0, 0},
      {"1-2", 1.0, 0},
      {"..5", 0.0, 0},
      {"-0E999", 0.0, 0},
      {"0.1", 0x1.999999999999ap-4, 0},
      {"9007199254740993", 0x1p53, 0},
      {"9007199254740995", 0x1.0000000000002p53, 0},
      {"1.7976931348623157E308", 0x1.fffffffffffffp1023, 0},
      {"1.797693134862315807E308", 0x1.fffffffffffffp1023, 0},
      {"1.797693134862315808E308", 0, 6},
      {"1E400", 0, 6},
      {"4.9406564584124654E-324", 0x1p-1074, 0},
      {"2.470328229206232720E-324", 0.0, 0},
      {"2.470328229206232721E-324", 0x1p-1074, 0},
      {"2.2250738585072014E-308", 0x1p-1022, 0},
      {"1234567890123456789999", 1234567890123456789e3, 0},
      {"5%", 5.0, 0},
      {"5.0%", 0, 13},
      {"-32768%", -32768.0, 0},
      {"32768%", 0, 13},
      {"922337203685477.5807@", 922337203685477.5807, 0},
      {"922337203685477.5808@", 0, 13},
      {"1.00000@", 0, 13},
      {"&HFFFF", -1.0, 0},
      {"&H10000", 65536.0, 0},
      {"&HFFFFFFFF", -1.0, 0},
      {"&17", 15.0, 0},
      {"& H1F", 0.0, 0},
  };
  for (const Known& k : known) {
    const ReferenceOutcome r = velmorat::fuzz::ReferenceParseNumber(k.text);
    const bool good =
        k.failureCode != 0
            ? r.kind == ReferenceOutcome::Kind::kFailure && r.failureCode == k.failureCode
            : r.kind == ReferenceOutcome::Kind::kValue && FromBits(r.bits) == k.value &&
                  std::signbit(FromBits(r.bits)) == std::signbit(k.value);
    if (!good) {
      std::fprintf(stderr, "FINDING: the reference reads \"%s\" wrongly\n", k.text);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CheckReference();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A field is a text, and no text is longer than 32,767 bytes.
  if (size > static_cast<std::size_t>(velmorat::kMaxTextLength)) return -1;
  const velmorat::Text text(reinterpret_cast<const char*>(data), size);
  const ReferenceOutcome expected = velmorat::fuzz::ReferenceParseNumber(text);
  const Actual actual = RunParseNumber(text);
  if (!Agree(expected, actual)) Report(text, expected, actual);
  return 0;
}
