// ParseNumber and ReadFieldNumber against the slow reference reading:
// every field text gives the same double, bit for bit, or the same failure,
// and the same judgement of whether it is wholly a number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/field_rule.h"
#include "frontend/numbers.h"
#include "tests/fuzz/reference_number.h"

namespace {

using velmorat::NumberReading;
using velmorat::fuzz::ReferenceOutcome;

// `bits` counts only while `failed` is false; after a failure it stays 0 and `failureCode` tells
// the outcome. `field` is filled either way.
struct Actual {
  bool failed = false;
  int failureCode = 0;
  std::uint64_t bits = 0;
  velmorat::FieldNumber field;
};

// Comparing bits tells +0 from -0, which == on doubles takes as equal. Copying with memcpy reads
// the representation without breaking the aliasing rules.
std::uint64_t BitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

double FromBits(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Actual RunParseNumber(const velmorat::Text& text) {
  Actual actual;
  // A failure inside Step comes back as a result that tests false and carries the problem.
  // ReadFieldNumber is called without Step, because its outcome is read from the FieldNumber it
  // returns.
  const auto parsed = velmorat::Step([&] { return velmorat::ParseNumber(text); });
  if (parsed) {
    actual.bits = BitsOf(*parsed);
  } else {
    actual.failed = true;
    actual.failureCode = parsed.problem().failure.code;
  }
  actual.field = velmorat::ReadFieldNumber(text);
  return actual;
}

// What ReadFieldNumber must say of a text the reference has read.
NumberReading ExpectedReading(const ReferenceOutcome& expected) {
  // This test comes before the failure test, so "1E400X", which fails with 6 but is only partly a
  // number, is expected as kNotWhollyANumber and not as an overflow.
  if (!expected.wholly) return NumberReading::kNotWhollyANumber;
  if (expected.kind == ReferenceOutcome::Kind::kFailure) {
    // The reference fails with 13 or 6 only, so whatever is not a type mismatch is an overflow.
    return expected.failureCode == 13 ? NumberReading::kTypeMismatch
                                      : NumberReading::kBeyondDoubleRange;
  }
  return NumberReading::kNumber;
}

const char* NameOf(NumberReading reading) {
  switch (reading) {
    case NumberReading::kNumber:
      return "a number";
    case NumberReading::kNotWhollyANumber:
      return "not wholly a number";
    case NumberReading::kBeyondDoubleRange:
      return "overflow";
    case NumberReading::kTypeMismatch:
      return "type mismatch";
  }
  return "?";
}

bool ValueAgrees(const ReferenceOutcome& expected, const Actual& actual) {
  switch (expected.kind) {
    case ReferenceOutcome::Kind::kEitherReading:
      // No value or failure is held against ParseNumber here; such a text is still checked by
      // ReadingAgrees, which wants it refused as a number.
      return true;
    case ReferenceOutcome::Kind::kFailure:
      return actual.failed && actual.failureCode == expected.failureCode;
    case ReferenceOutcome::Kind::kValue:
      if (actual.failed) return false;
      // The shift drops the sign bit, so +0 and -0 both pass and anything else fails. Texts with a
      // nonzero digit that round to zero, such as "-1E-400", come this way; a plain "-0" does not
      // and must give +0 exactly.
      if (expected.eitherZero) return (actual.bits << 1) == 0;
      return actual.bits == expected.bits;
  }
  return false;
}

bool ReadingAgrees(const ReferenceOutcome& expected, const Actual& actual) {
  const velmorat::FieldNumber& field = actual.field;
  // ReadFieldNumber's value is ParseNumber's, whatever the reference says.
  if (field.converted == actual.failed) return false;
  // A converted value must match ParseNumber's to the bit. Without a conversion the value must be
  // zero, of either sign, since 0.0 == -0.0.
  if (field.converted ? BitsOf(field.value) != actual.bits : field.value != 0.0) return false;
  // Whatever such a text would read as, a field written so must be refused.
  if (expected.kind == ReferenceOutcome::Kind::kEitherReading) {
    return field.reading != NumberReading::kNumber;
  }
  return field.reading == ExpectedReading(expected);
}

void PrintNumber(std::uint64_t bits) {
  // 17 significant digits are enough to tell two doubles apart, %a shows the value exactly, and
  // the bits show the sign of a zero.
  std::fprintf(stderr, "%.17g (%a, bits %016llX)", FromBits(bits), FromBits(bits),
               static_cast<unsigned long long>(bits));
}

[[noreturn]] void Report(const velmorat::Text& text, const ReferenceOutcome& expected,
                         const Actual& actual) {
  std::fprintf(stderr,
               "FINDING: the driver's reading disagrees with the reference on the text (hex):");
  // The cast keeps a byte from 80 up from being sign-extended and printed as FFFFFF80.
  for (const char c : text) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n  reference: ");
  // This kind has neither a value nor a failure code to print, so it is handled before
  // ExpectedReading is asked.
  if (expected.kind == ReferenceOutcome::Kind::kEitherReading) {
    std::fprintf(stderr, "either reading, refused when written\n");
  } else {
    if (expected.kind == ReferenceOutcome::Kind::kFailure) {
      std::fprintf(stderr, "failure %d", expected.failureCode);
    } else {
      PrintNumber(expected.bits);
    }
    std::fprintf(stderr, ", %s\n", NameOf(ExpectedReading(expected)));
  }
  std::fprintf(stderr, "  ParseNumber: ");
  if (actual.failed) {
    std::fprintf(stderr, "failure %d\n", actual.failureCode);
  } else {
    PrintNumber(actual.bits);
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "  ReadFieldNumber: %s, %s, ", NameOf(actual.field.reading),
               actual.field.converted ? "converted" : "not converted");
  PrintNumber(BitsOf(actual.field.value));
  std::fprintf(stderr, "\n");
  std::abort();
}

// Values worked out by hand, so that a fault in the reference itself shows
// before the fuzzer trusts it: the overflow threshold 2^1024 - 2^970, the
// halfway point 2^-1075 below the least subnormal, and ties to even; and
// which texts are one number and nothing else ("1 000" is, "2,25" is not).
void CheckReference() {
  constexpr bool kWholly = true;
  constexpr bool kPartly = false;
  struct Known {
    const char* text;
    double value;  // ignored when `failureCode` is set
    int failureCode;
    bool wholly;
  };
  // Several rows sit on both sides of a limit: 1.797693134862315807E308 still rounds to the
  // greatest double, while the same digits ending in 808 fail with 6. "1234567890123456789999"
  // must equal 1234567890123456789e3, because digits after the 19th significant one count as
  // zeros.
  const Known known[] = {
      {"", 0.0, 0, kPartly},
      {"1 3 3", 133.0, 0, kWholly},
      {"- 1 . 5", -1.5, 0, kWholly},
      {"2.5D-1", 0.25, 0, kWholly},
      {"1E", 1.0, 0, kWholly},
      {"1E+", 1.0, 0, kWholly},
      {"1-2", 1.0, 0, kPartly},
      {"1.2.3", 1.2, 0, kPartly},
      {"..5", 0.0, 0, kPartly},
      {"-0E999", 0.0, 0, kWholly},
      {"0.1", 0x1.999999999999ap-4, 0, kWholly},
      {"9007199254740993", 0x1p53, 0, kWholly},
      {"9007199254740995", 0x1.0000000000002p53, 0, kWholly},
      {"1.7976931348623157E308", 0x1.fffffffffffffp1023, 0, kWholly},
      {"1.797693134862315807E308", 0x1.fffffffffffffp1023, 0, kWholly},
      {"1.797693134862315808E308", 0, 6, kWholly},
      {"1E400", 0, 6, kWholly},
      {"1E400X", 0, 6, kPartly},
      {"4.9406564584124654E-324", 0x1p-1074, 0, kWholly},
      {"2.470328229206232720E-324", 0.0, 0, kWholly},
      {"2.470328229206232721E-324", 0x1p-1074, 0, kWholly},
      {"2.2250738585072014E-308", 0x1p-1022, 0, kWholly},
      {"1234567890123456789999", 1234567890123456789e3, 0, kWholly},
      {"5%", 5.0, 0, kWholly},
      {"5 % ", 5.0, 0, kWholly},
      {"5%%", 5.0, 0, kPartly},
      {"5.0%", 0, 13, kWholly},
      {"2.25%", 0, 13, kWholly},
      {"2.25%X", 0, 13, kPartly},
      {"-32768%", -32768.0, 0, kWholly},
      {"32768%", 0, 13, kWholly},
      {"922337203685477.5807@", 922337203685477.5807, 0, kWholly},
      {"922337203685477.5808@", 0, 13, kWholly},
      {"1.00000@", 0, 13, kWholly},
      {"2,25", 2.0, 0, kPartly},
      {"5 SZT", 5.0, 0, kPartly},
      {"1 000", 1000.0, 0, kWholly},
      {" 2.25 ", 2.25, 0, kWholly},
      {"-", 0.0, 0, kPartly},
      {".", 0.0, 0, kPartly},
      {"-.%", 0.0, 0, kPartly},
      {"E5", 0.0, 0, kPartly},
      {"A100", 0.0, 0, kPartly},
      {"&HFFFF", -1.0, 0, kWholly},
      {"&H10", 16.0, 0, kWholly},
      {"&h10 ", 16.0, 0, kWholly},
      {"&H10000", 65536.0, 0, kWholly},
      {"&HFFFFFFFF", -1.0, 0, kWholly},
      {"&17", 15.0, 0, kWholly},
      {"&O17", 15.0, 0, kWholly},
      {"&18", 1.0, 0, kPartly},
      {"&H1 F", 1.0, 0, kPartly},
      {"&H10%", 16.0, 0, kPartly},
      {"&H", 0.0, 0, kPartly},
      {"& H1F", 0.0, 0, kPartly},
  };
  for (const Known& k : known) {
    const ReferenceOutcome r = velmorat::fuzz::ReferenceParseNumber(k.text);
    // The sign is compared apart from the value because 0.0 == -0.0 holds; without that, a
    // reference giving -0 for "-0E999" would pass.
    const bool good =
        r.wholly == k.wholly &&
        (k.failureCode != 0
             ? r.kind == ReferenceOutcome::Kind::kFailure && r.failureCode == k.failureCode
             : r.kind == ReferenceOutcome::Kind::kValue && FromBits(r.bits) == k.value &&
                   std::signbit(FromBits(r.bits)) == std::signbit(k.value));
    if (!good) {
      std::fprintf(stderr, "FINDING: the reference reads \"%s\" wrongly\n", k.text);
      std::abort();
    }
  }
  // A sign after the prefix, and more than 32 bits, have no value of their
  // own for the reference to hold against ParseNumber.
  for (const char* text : {"&H-1", "&O+7", "&-1", "&H100000000", "&O40000000000 "}) {
    // &H100000000 and &O40000000000 both write 2^32, the least value that no longer fits in 32
    // bits, so the limit is tested right at its edge.
    if (velmorat::fuzz::ReferenceParseNumber(text).kind != ReferenceOutcome::Kind::kEitherReading) {
      std::fprintf(stderr, "FINDING: the reference gives \"%s\" one reading\n", text);
      std::abort();
    }
  }
}

}  // namespace

// libFuzzer calls this once before the first input, so a wrong reference stops the run before any
// input is compared with it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CheckReference();
  return 0;
}

// The whole input is the field text, with no bytes set aside for options, so a saved input is
// itself the text that failed. Returning -1 for an overlong one tells libFuzzer to leave it out of
// the corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A field is a text, and no text is longer than 32,767 bytes.
  if (size > static_cast<std::size_t>(velmorat::kMaxTextLength)) return -1;
  // Pointer and length are passed together, so a zero byte does not end the text.
  const velmorat::Text text(reinterpret_cast<const char*>(data), size);
  const ReferenceOutcome expected = velmorat::fuzz::ReferenceParseNumber(text);
  const Actual actual = RunParseNumber(text);
  if (!ValueAgrees(expected, actual) || !ReadingAgrees(expected, actual)) {
    Report(text, expected, actual);
  }
  return 0;
}
