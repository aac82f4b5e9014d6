/*
 * Reads a text as a number with exact whole-number arithmetic, slowly but with a single rounding.
 * ReferenceParseNumber skips leading blanks, takes a window of 128 characters and hands a text
 * beginning with "&" to ReadBased; from others it gathers sign, digits, exponent and type mark,
 * and passes at most 19 significant digits with a power of ten to RoundDecimal. RoundDecimal forms
 * a fraction of two Big integers, divides it bit by bit and rounds half to even into the bits of a
 * double. Each outcome also carries whether the text was wholly a number, judged apart from its
 * value or failure.
 */
#include "tests/fuzz/reference_number.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmorat::fuzz {

namespace {

constexpr int kOverflowCode = 6;
constexpr int kTypeMismatchCode = 13;

// A non-negative integer of any size, 32 bits a limb, least significant
// first, with no zero limb on top.
struct Big {
  // Zero is the empty vector; 2^32 is {0, 1}.
  std::vector<std::uint32_t> limbs;
};

// Each operation that may leave zero limbs on top ends with this, because Compare goes by the
// number of limbs first and RoundDecimal takes an empty vector as a zero remainder.
void Trim(Big& a) {
  while (!a.limbs.empty() && a.limbs.back() == 0) a.limbs.pop_back();
}

Big FromU64(std::uint64_t v) {
  Big a;
  a.limbs = {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  Trim(a);
  return a;
}

Big TimesSmall(const Big& a, std::uint32_t m) {
  Big r;
  std::uint64_t carry = 0;
  for (const std::uint32_t limb : a.limbs) {
    // This cannot overflow: (2^32 - 1)^2 plus a carry below 2^32 stays under 2^64.
    const std::uint64_t t = static_cast<std::uint64_t>(limb) * m + carry;
    r.limbs.push_back(static_cast<std::uint32_t>(t));
    carry = t >> 32;
  }
  if (carry != 0) r.limbs.push_back(static_cast<std::uint32_t>(carry));
  Trim(r);
  return r;
}

Big ShiftedLeft(const Big& a, std::size_t bits) {
  if (a.limbs.empty()) return a;
  Big r;
  r.limbs.assign(bits / 32, 0);
  const std::size_t inner = bits % 32;
  std::uint32_t spill = 0;
  for (const std::uint32_t limb : a.limbs) {
    // The low `inner` bits of `wide` are zero and `spill` has at most that many bits, so the OR
    // below never mixes them. Shifting {0x80000000} by 33 gives {0, 0, 1}, which is 2^64.
    const std::uint64_t wide = static_cast<std::uint64_t>(limb) << inner;
    r.limbs.push_back(static_cast<std::uint32_t>(wide) | spill);
    spill = static_cast<std::uint32_t>(wide >> 32);
  }
  r.limbs.push_back(spill);
  Trim(r);
  return r;
}

std::size_t BitLength(const Big& a) {
  if (a.limbs.empty()) return 0;
  std::size_t bits = (a.limbs.size() - 1) * 32;
  for (std::uint32_t top = a.limbs.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

int Compare(const Big& a, const Big& b) {
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (std::size_t i = a.limbs.size(); i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

// a - b for a >= b.
Big Minus(const Big& a, const Big& b) {
  Big r = a;
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < r.limbs.size(); ++i) {
    std::int64_t t = static_cast<std::int64_t>(r.limbs[i]) - borrow -
                     (i < b.limbs.size() ? static_cast<std::int64_t>(b.limbs[i]) : 0);
    // With a >= b the last borrow is 0, so nothing is lost off the top.
    borrow = t < 0 ? 1 : 0;
    if (t < 0) t += std::int64_t{1} << 32;
    r.limbs[i] = static_cast<std::uint32_t>(t);
  }
  Trim(r);
  return r;
}

Big PowerOfTen(long k) {
  Big r = FromU64(1);
  for (long i = 0; i < k; ++i) r = TimesSmall(r, 10);
  return r;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal digits of a non-negative integer, leading zeros removed,
// compared with a limit written the same way.
bool DigitsAtMost(std::string digits, std::string_view limit) {
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "" : digits.substr(first);
  // Once leading zeros are gone, the longer text is the larger number, and texts of equal length
  // order as their numbers do. All zeros become the empty text, which is within every limit used
  // here.
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

ReferenceOutcome Value(std::uint64_t bits) {
  ReferenceOutcome r;
  r.kind = ReferenceOutcome::Kind::kValue;
  r.bits = bits;
  return r;
}

ReferenceOutcome Failure(int code) {
  ReferenceOutcome r;
  r.kind = ReferenceOutcome::Kind::kFailure;
  r.failureCode = code;
  return r;
}

ReferenceOutcome EitherReading() { return ReferenceOutcome{}; }

ReferenceOutcome Judged(ReferenceOutcome r, bool wholly) {
  r.wholly = wholly;
  return r;
}

bool AllBlanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsBlank(c); });
}

bool IsTypeMark(char c) { return c == '!' || c == '#' || c == '%' || c == '&' || c == '@'; }

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

std::uint64_t BitsOfInteger(std::int64_t v) {
  // Small integers only (at most 32 bits), so every one is exact.
  if (v == 0) return 0;
  const bool negative = v < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
  return RoundDecimal(magnitude, 0, negative).bits;
}

// "&H", "&O" or a bare "&"; `w` is what follows the "&" in the window,
// `beyond` the text after the window, which no reading looks at.
ReferenceOutcome ReadBased(std::string_view w, std::string_view beyond) {
  unsigned base = 8;
  std::size_t i = 0;
  if (!w.empty() && (w[0] == 'H' || w[0] == 'h')) {
    base = 16;
    i = 1;
  } else if (!w.empty() && (w[0] == 'O' || w[0] == 'o')) {
    i = 1;
  }
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) return EitherReading();
  const std::size_t firstDigit = i;
  std::uint64_t value = 0;
  for (; i < w.size(); ++i) {
    const char c = w[i];
    // 99 is above either base, so a character that is no digit ends the loop just as an 8 does in
    // octal: "&18" reads as 1.
    unsigned digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A') + 10;
    if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a') + 10;
    if (digit >= base) break;
    value = value * base + digit;
    if (value > 0xFFFFFFFFu) return EitherReading();  // beyond 32 bits
  }
  // No blank is skipped inside a based number: "&H1 F" is "&H1" and an "F".
  const bool wholly = i > firstDigit && AllBlanks(w.substr(i)) && AllBlanks(beyond);
  // The size of the value picks the width, not the count of digits: up to 16 bits it is read as a
  // signed 16-bit number, so &HFFFF and &H0000FFFF are both -1, while &H10000 is 65536.
  if (value <= 0xFFFFu) {
    return Judged(Value(BitsOfInteger(value >= 0x8000u ? static_cast<std::int64_t>(value) - 0x10000
                                                       : static_cast<std::int64_t>(value))),
                  wholly);
  }
  return Judged(
      Value(BitsOfInteger(value >= 0x80000000u ? static_cast<std::int64_t>(value) - 0x100000000
                                               : static_cast<std::int64_t>(value))),
      wholly);
}

}  // namespace

RoundedDouble RoundDecimal(std::uint64_t digits, long exponent, bool negative) {
  RoundedDouble result;
  const std::uint64_t sign = negative ? kSignBit : 0;
  // Zero has to leave early: it has no leading bit for the scaling below to line up.
  if (digits == 0) {
    result.bits = sign;
    return result;
  }
  // 10^401 is past every double; 10^19 x 10^-401 is below half the least.
  if (exponent > 400) {
    result.overflow = true;
    return result;
  }
  if (exponent < -400) {
    result.bits = sign;
    return result;
  }
  Big numerator = FromU64(digits);
  Big denominator = FromU64(1);
  if (exponent >= 0) {
    for (long i = 0; i < exponent; ++i) numerator = TimesSmall(numerator, 10);
  } else {
    denominator = PowerOfTen(-exponent);
  }

  // Scale by 2^shift so that the quotient has 63 or 64 bits: value =
  // (quotient + remainder/denominator) x 2^-shift.
  const long shift =
      63 + static_cast<long>(BitLength(denominator)) - static_cast<long>(BitLength(numerator));
  if (shift >= 0) {
    numerator = ShiftedLeft(numerator, static_cast<std::size_t>(shift));
  } else {
    denominator = ShiftedLeft(denominator, static_cast<std::size_t>(-shift));
  }
  std::uint64_t quotient = 0;
  // Schoolbook division in binary: the numerator shrinks to the remainder, and 64 steps suffice
  // because the scaled quotient is below 2^64.
  for (int bit = 63; bit >= 0; --bit) {
    const Big part = ShiftedLeft(denominator, static_cast<std::size_t>(bit));
    if (Compare(numerator, part) >= 0) {
      numerator = Minus(numerator, part);
      quotient |= std::uint64_t{1} << bit;
    }
  }
  bool sticky = !numerator.limbs.empty();

  long length = 0;
  for (std::uint64_t q = quotient; q != 0; q >>= 1) ++length;
  // Keep 53 bits, or fewer where the least double's step 2^-1074 cuts in.
  const long drop = std::max(length - 53, shift - 1074);
  std::uint64_t kept = 0;
  bool round = false;
  // The quotient has at least 63 bits, so `drop` is at least 10 and drop - 1 is a valid shift.
  // Shifting by 64 would be undefined, hence the separate case; beyond 64 the value is under half
  // a step and `kept` stays 0.
  if (drop < 64) {
    kept = quotient >> drop;
    round = ((quotient >> (drop - 1)) & 1) != 0;
    if (drop >= 2 && (quotient & ((std::uint64_t{1} << (drop - 1)) - 1)) != 0) sticky = true;
  } else if (drop == 64) {
    round = (quotient >> 63) != 0;
    if ((quotient & ((std::uint64_t{1} << 63) - 1)) != 0) sticky = true;
  }
  // A tie goes to the even neighbour: 9007199254740993 lies halfway and falls to 2^53, while
  // 9007199254740995 has an odd `kept` and rises to 2^53 + 4.
  if (round && (sticky || (kept & 1) != 0)) ++kept;
  long scale = drop - shift;  // kept x 2^scale
  if (kept == 0) {
    result.bits = sign;
    return result;
  }
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  // Rounding up can carry into a 54th bit; halving 2^53 is exact.
  if (kept == kHidden << 1) {
    kept >>= 1;
    ++scale;
  }
  if (kept >= kHidden) {
    // The leading bit of `kept` is worth 2^(scale + 52), and 1023 is the exponent bias. A
    // subnormal rounded up to 2^52 gets 1 here, the least normal double. Field 2047 is kept for
    // infinity and NaN.
    const long biased = scale + 52 + 1023;
    if (biased >= 2047) {
      result.overflow = true;
      return result;
    }
    result.bits = sign | (static_cast<std::uint64_t>(biased) << 52) | (kept - kHidden);
  } else {
    result.bits = sign | kept;  // subnormal: scale is -1074 here
  }
  return result;
}

ReferenceOutcome ReferenceParseNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  // Characters after the window never change the value, but a nonblank one there makes the text
  // not wholly a number.
  const std::string_view window = text.substr(start, 128);
  const std::string_view beyond = text.substr(start + window.size());
  if (!window.empty() && window[0] == '&') return ReadBased(window.substr(1), beyond);

  // A blank never ends a decimal number, so the number is read from the
  // window with its blanks taken out.
  std::string t;
  for (const char c : window) {
    if (!IsBlank(c)) t += c;
  }
  std::size_t k = 0;
  bool negative = false;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) negative = t[k++] == '-';
  std::string digits;
  std::size_t whole = 0;
  bool pointSeen = false;
  for (; k < t.size(); ++k) {
    if (IsDigit(t[k])) {
      digits += t[k];
      if (!pointSeen) ++whole;
    } else if (t[k] == '.' && !pointSeen) {
      pointSeen = true;
    } else {
      break;
    }
  }
  const bool hasDigits = !digits.empty();
  // A point without digits does not count as written, so "-.%" gives zero instead of a type
  // mismatch.
  const bool writtenPoint = hasDigits && pointSeen;

  bool hasExponent = false;
  bool negativeExponent = false;
  long exponent = 0;
  if (hasDigits && k < t.size() && (t[k] == 'E' || t[k] == 'e' || t[k] == 'D' || t[k] == 'd')) {
    hasExponent = true;
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) negativeExponent = t[k++] == '-';
    for (; k < t.size() && IsDigit(t[k]); ++k) {
      // The cap keeps a long run of digits from overflowing, and is so large that at most 128
      // digits in the window cannot bring the result back into range.
      exponent = std::min(exponent * 10 + (t[k] - '0'), 10000000L);
    }
    if (negativeExponent) exponent = -exponent;
  }

  // The mark counts as part of the number; what comes after it does not.
  char mark = 0;
  if (k < t.size() && IsTypeMark(t[k])) mark = t[k++];
  const bool wholly = hasDigits && k == t.size() && AllBlanks(beyond);
  const bool integerWritten = !writtenPoint && !hasExponent;
  if (mark == '%' && !(integerWritten && DigitsAtMost(digits, negative ? "32768" : "32767"))) {
    return Judged(Failure(kTypeMismatchCode), wholly);
  }
  if (mark == '&' &&
      !(integerWritten && DigitsAtMost(digits, negative ? "2147483648" : "2147483647"))) {
    return Judged(Failure(kTypeMismatchCode), wholly);
  }
  if (mark == '@') {
    const std::size_t decimals = digits.size() - whole;
    // Padding to four decimals turns the amount into ten-thousandths: "922337203685477.5807"
    // becomes 9223372036854775807, just within the limit. More than four must be refused first, or
    // 4 - decimals would wrap around.
    if (hasExponent || decimals > 4 ||
        !DigitsAtMost(digits + std::string(4 - decimals, '0'),
                      negative ? "9223372036854775808" : "9223372036854775807")) {
      return Judged(Failure(kTypeMismatchCode), wholly);
    }
  }

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return Judged(Value(0), wholly);  // +0 whatever the sign
  // Nineteen digits always fit in 64 bits; the rest are cut off, not rounded.
  const std::string significant = digits.substr(first, 19);
  std::uint64_t d = 0;
  for (const char c : significant) d = d * 10 + static_cast<std::uint64_t>(c - '0');
  // Puts the point after the last digit kept: "0.1" has whole 1, first 1 and one significant
  // digit, so e is -1. Digits cut off before the point raise it: 22 whole digits give 3.
  const long e = exponent + static_cast<long>(whole) - static_cast<long>(first) -
                 static_cast<long>(significant.size());
  const RoundedDouble rounded = RoundDecimal(d, e, negative);
  if (rounded.overflow) return Judged(Failure(kOverflowCode), wholly);
  ReferenceOutcome r = Judged(Value(rounded.bits), wholly);
  // Only a text with a nonzero digit gets here, so a zero result means it was rounded away, and
  // either sign is accepted.
  r.eitherZero = (rounded.bits & ~kSignBit) == 0;
  return r;
}

}  // namespace velmorat::fuzz
