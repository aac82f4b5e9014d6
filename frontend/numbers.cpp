#include "frontend/numbers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/field_rule.h"

namespace velmorat {

namespace {

// Only this many characters after the leading blanks are looked at.
constexpr std::size_t kNumberWindow = 128;

// Digits after the first non-zero one beyond this count read as zeros.
constexpr std::size_t kSignificantDigits = 19;

// Any written exponent beyond this magnitude already means overflow or
// zero; the clamp keeps a long run of exponent digits from wrapping around.
constexpr long kExponentClamp = 100000;

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// The mark that asks for an amount of money (the character 0x40).
constexpr char kMoneyMark = '\x40';

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit; any other character is no digit at all.
std::optional<int> DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

bool IsDigitOfBase(char c, int base) {
  const std::optional<int> digit = DigitValue(c);
  return digit && *digit < base;
}

// A decimal number as written, before its value is worked out.
struct DecimalNumber {
  bool negative = false;
  std::string digits;     // every mantissa digit, leading zeros included
  std::size_t whole = 0;  // how many of `digits` stand before the "."
  bool point = false;     // a "." belongs to a mantissa with digits
  bool exponent = false;  // an "E" or "D" was taken
  long exponent_value = 0;
  char mark = 0;        // the type mark taken, 0 for none
  std::size_t end = 0;  // how far the reading went, the mark included
};

// The mantissa digits as an integer, with `scale` zeros appended; saturates
// instead of wrapping, which is all a range test needs.
std::uint64_t SaturatedMagnitude(std::string_view digits, std::size_t scale) {
  std::uint64_t value = 0;
  const auto push = [&value](std::uint64_t digit) {
    if (value > (kSaturated - digit) / 10) {
      value = kSaturated;
    } else {
      value = value * 10 + digit;
    }
  };
  for (char c : digits) push(static_cast<std::uint64_t>(c - '0'));
  for (std::size_t i = 0; i < scale; ++i) push(0);
  return value;
}

bool MagnitudeFits(const DecimalNumber& n, std::uint64_t magnitude, std::uint64_t max_positive) {
  // Two's complement reaches one further on the negative side.
  return magnitude <= (n.negative ? max_positive + 1 : max_positive);
}

bool FitsInteger(const DecimalNumber& n, std::uint64_t max_positive) {
  if (n.point || n.exponent) return false;
  return MagnitudeFits(n, SaturatedMagnitude(n.digits, 0), max_positive);
}

// An amount keeps four decimals and must fit the signed 64-bit count of
// ten-thousandths exactly, so the test runs on the written digits.
bool FitsMoney(const DecimalNumber& n) {
  if (n.exponent) return false;
  const std::size_t decimals = n.digits.size() - n.whole;
  if (decimals > 4) return false;
  const std::uint64_t count = SaturatedMagnitude(n.digits, 4 - decimals);
  return MagnitudeFits(n, count,
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

bool MarkAccepted(const DecimalNumber& n) {
  switch (n.mark) {
    case '%':
      return FitsInteger(n, static_cast<std::uint64_t>(kSmallIntMax));
    case '&':
      return FitsInteger(n, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    case kMoneyMark:
      return FitsMoney(n);
    default:
      return true;
  }
}

DecimalNumber ReadDecimal(std::string_view w) {
  DecimalNumber n;
  std::size_t pos = 0;
  const auto skip_blanks = [&] {
    while (pos < w.size() && IsBlank(w[pos])) ++pos;
  };
  const auto next_is = [&](auto&& test) {
    skip_blanks();
    return pos < w.size() && test(w[pos]);
  };

  if (next_is([](char c) { return c == '+' || c == '-'; })) n.negative = w[pos++] == '-';

  bool point_seen = false;
  while (true) {
    skip_blanks();
    if (pos >= w.size()) break;
    const char c = w[pos];
    if (IsDecimalDigit(c)) {
      n.digits += c;
      if (!point_seen) ++n.whole;
    } else if (c == '.' && !point_seen) {
      point_seen = true;
    } else {
      break;
    }
    ++pos;
  }
  // A "." without any digit around it leaves the mantissa empty: nothing
  // was written, so no exponent follows it either.
  n.point = point_seen && !n.digits.empty();

  if (!n.digits.empty() &&
      next_is([](char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; })) {
    ++pos;
    n.exponent = true;
    bool negative_exponent = false;
    if (next_is([](char c) { return c == '+' || c == '-'; })) negative_exponent = w[pos++] == '-';
    while (next_is(IsDecimalDigit)) {
      const long digit = w[pos++] - '0';
      n.exponent_value = std::min(n.exponent_value * 10 + digit, kExponentClamp);
    }
    if (negative_exponent) n.exponent_value = -n.exponent_value;
  }

  if (next_is(
          [](char c) { return c == '!' || c == '#' || c == '%' || c == '&' || c == kMoneyMark; })) {
    n.mark = w[pos++];
  }
  n.end = pos;
  return n;
}

// The value of the written number, cut to its significant digits and
// rounded once, to nearest with ties to even.
double DecimalValue(const DecimalNumber& n) {
  const std::size_t first = n.digits.find_first_not_of('0');
  if (first == std::string::npos) return 0.0;  // +0 whatever the sign

  const std::string significant = n.digits.substr(first, kSignificantDigits);
  // The dropped digits count as zeros: the exponent keeps them in place.
  const long scale = static_cast<long>(n.whole) - static_cast<long>(first) -
                     static_cast<long>(significant.size()) + n.exponent_value;
  // No "." in this text, so the conversion does not depend on the locale;
  // strtod rounds correctly in the default rounding mode.
  const std::string canonical = significant + "e" + std::to_string(scale);
  errno = 0;
  const double magnitude = std::strtod(canonical.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(magnitude)) AbandonStep(failures::kOverflow);
  return n.negative ? -magnitude : magnitude;
}

// An "&H" / "&O" / "&" number as written.
struct BasedNumber {
  int base = 8;
  std::string_view digits;  // the digits of the base, up to the first other character
  std::size_t end = 0;      // how far the reading went, counted after the "&"
};

// `w` starts after the "&". A sign is not a digit, so "&H-1" reads no digit.
BasedNumber ReadBased(std::string_view w) {
  BasedNumber n;
  std::size_t prefix = 0;
  if (!w.empty() && (w.front() == 'H' || w.front() == 'h')) {
    n.base = 16;
    prefix = 1;
  } else if (!w.empty() && (w.front() == 'O' || w.front() == 'o')) {
    prefix = 1;
  }
  std::size_t end = prefix;
  while (end < w.size() && IsDigitOfBase(w[end], n.base)) ++end;
  n.digits = w.substr(prefix, end - prefix);
  n.end = end;
  return n;
}

// Patterns beyond 32 bits have no integer to stand for and fail with
// "Overflow", as a decimal number beyond the double range does.
double BasedValue(const BasedNumber& n) {
  std::uint64_t value = 0;
  for (char c : n.digits) {
    value = value * static_cast<std::uint64_t>(n.base) + static_cast<std::uint64_t>(*DigitValue(c));
    if (value > 0xFFFFFFFFu) AbandonStep(failures::kOverflow);
  }
  if (value <= 0xFFFFu) return static_cast<double>(static_cast<std::int16_t>(value));
  return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

std::size_t LeadingBlanks(std::string_view s) {
  std::size_t lead = 0;
  while (lead < s.size() && IsBlank(s[lead])) ++lead;
  return lead;
}

bool OnlyBlanks(std::string_view s) { return LeadingBlanks(s) == s.size(); }

}  // namespace

double ParseNumber(const Text& s) {
  const std::string_view w = std::string_view(s).substr(LeadingBlanks(s)).substr(0, kNumberWindow);
  if (!w.empty() && w.front() == '&') return BasedValue(ReadBased(w.substr(1)));

  const DecimalNumber n = ReadDecimal(w);
  // The mark is part of what was read, so it is checked before the value.
  if (!MarkAccepted(n)) AbandonStep(failures::kTypeMismatch);
  return DecimalValue(n);
}

FieldNumber ReadFieldNumber(const Text& s) {
  const std::size_t lead = LeadingBlanks(s);
  const std::string_view w = std::string_view(s).substr(lead).substr(0, kNumberWindow);
  bool wholly = false;
  if (!w.empty() && w.front() == '&') {
    const BasedNumber n = ReadBased(w.substr(1));
    wholly = !n.digits.empty() && OnlyBlanks(std::string_view(s).substr(lead + 1 + n.end));
  } else {
    const DecimalNumber n = ReadDecimal(w);
    wholly = !n.digits.empty() && OnlyBlanks(std::string_view(s).substr(lead + n.end));
  }
  FieldNumber number;
  if (!wholly) number.reading = NumberReading::kNotWhollyANumber;
  const Result<double> parsed = Step([&] { return ParseNumber(s); });
  if (parsed) {
    number.value = *parsed;
    return number;
  }
  if (wholly) {
    number.reading = parsed.problem().failure == failures::kTypeMismatch
                         ? NumberReading::kTypeMismatch
                         : NumberReading::kBeyondDoubleRange;
  }
  number.converted = false;
  return number;
}

int RoundToInt16(double x) {
  if (!std::isfinite(x)) AbandonStep(failures::kOverflow);
  // Ties to even done by hand so that no rounding-mode setting can change
  // it; the fraction x - floor(x) of a double is always exact.
  double rounded = std::floor(x);
  const double fraction = x - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
  if (rounded < kSmallIntMin || rounded > kSmallIntMax) AbandonStep(failures::kOverflow);
  return static_cast<int>(rounded);
}

}  // namespace velmorat
