/*
 * Does schoolbook arithmetic on decimal digit strings, where a number is its digits divided by ten
 * to the power of places. ParseDecimal, Multiply and Add pass their results through Normalized,
 * which strips leading zeros, so the helpers before it may leave some. ShiftPointLeft changes only
 * places, which may thereby exceed the digit count or go below zero; FormatDecimal copes with
 * both.
 */
#include "tools/sim/exact_decimal.h"

#include <algorithm>
#include <vector>

namespace velmorat::sim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the leading zeros off, and the sign off a zero, so that every
// number has one form and == compares values.
ExactDecimal Normalized(ExactDecimal value) {
  // For all zeros the search gives npos, which min() turns into the whole length: "007" becomes
  // "7" and "000" becomes empty.
  value.digits.erase(0, std::min(value.digits.find_first_not_of('0'), value.digits.size()));
  if (value.digits.empty()) value.negative = false;
  return value;
}

// Magnitudes with the same number of places: -1, 0 or 1.
int CompareMagnitudes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

std::string AddMagnitudes(const std::string& a, const std::string& b) {
  std::string sum;
  int carry = 0;
  // A carry left over after the longer number ends gets a turn of its own: 95 + 7 gives 2, 0, then
  // 1, reversed to "102".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
    const int x = i < a.size() ? a[a.size() - 1 - i] - '0' : 0;
    const int y = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
    sum += static_cast<char>('0' + (x + y + carry) % 10);
    carry = (x + y + carry) / 10;
  }
  std::reverse(sum.begin(), sum.end());
  return sum;
}

// a - b for a magnitude a not below b.
std::string SubtractMagnitudes(const std::string& a, const std::string& b) {
  std::string difference;
  int borrow = 0;
  // The loop runs over the digits of a alone, so a smaller a would lose its last borrow. Zeros may
  // lead the result: 1000 - 1 gives "0999".
  for (std::size_t i = 0; i < a.size(); ++i) {
    int x = a[a.size() - 1 - i] - '0' - borrow;
    const int y = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
    borrow = x < y ? 1 : 0;
    x += borrow * 10;
    difference += static_cast<char>('0' + x - y);
  }
  std::reverse(difference.begin(), difference.end());
  return difference;
}

ExactDecimal WithPlaces(ExactDecimal value, int places) {
  // Zeros behind the digits keep the value, as 125 with one place equals 1250 with two. The new
  // count must not be below the old one, or the cast turns a negative difference into a huge
  // length.
  value.digits.append(static_cast<std::size_t>(places - value.places), '0');
  value.places = places;
  return value;
}

}  // namespace

std::optional<ExactDecimal> ParseDecimal(std::string_view text) {
  ExactDecimal value;
  if (!text.empty() && text.front() == '-') {
    value.negative = true;
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  const auto whole = text.substr(0, point);
  const auto fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // One side of the point may be missing, as in ".5" or "12.", but not both, which refuses "", "-"
  // and ".".
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!std::all_of(whole.begin(), whole.end(), IsDigit) ||
      !std::all_of(fraction.begin(), fraction.end(), IsDigit)) {
    return std::nullopt;
  }
  value.digits = std::string(whole) + std::string(fraction);
  value.places = static_cast<int>(fraction.size());
  return Normalized(value);
}

ExactDecimal ShiftPointLeft(ExactDecimal value, int places) {
  value.places += places;
  return value;
}

ExactDecimal Multiply(const ExactDecimal& a, const ExactDecimal& b) {
  std::vector<int> product(a.digits.size() + b.digits.size(), 0);
  for (std::size_t i = 0; i < a.digits.size(); ++i) {
    for (std::size_t j = 0; j < b.digits.size(); ++j) {
      // Columns are summed first and carried afterwards. For 25 * 4 they hold 0, 8, 20, and the
      // carry loop makes that 1, 0, 0. Column 0 receives nothing here and exists for the last
      // carry.
      product[i + j + 1] += (a.digits[i] - '0') * (b.digits[j] - '0');
    }
  }
  for (std::size_t k = product.size(); k-- > 1;) {
    product[k - 1] += product[k] / 10;
    product[k] %= 10;
  }
  ExactDecimal result;
  for (const int digit : product) result.digits += static_cast<char>('0' + digit);
  result.negative = a.negative != b.negative;
  result.places = a.places + b.places;
  return Normalized(result);
}

ExactDecimal Add(const ExactDecimal& a, const ExactDecimal& b) {
  const int places = std::max(a.places, b.places);
  const auto x = WithPlaces(a, places);
  const auto y = WithPlaces(b, places);
  ExactDecimal sum;
  sum.places = places;
  if (x.negative == y.negative) {
    sum.negative = x.negative;
    sum.digits = AddMagnitudes(x.digits, y.digits);
  } else if (CompareMagnitudes(x.digits, y.digits) >= 0) {
    sum.negative = x.negative;
    sum.digits = SubtractMagnitudes(x.digits, y.digits);
  } else {
    sum.negative = y.negative;
    sum.digits = SubtractMagnitudes(y.digits, x.digits);
  }
  return Normalized(sum);
}

std::string FormatDecimal(const ExactDecimal& value, int leastPlaces) {
  const auto places = static_cast<std::size_t>(std::max(value.places, 0));
  std::string digits = value.digits;
  // A negative count of places stands for zeros behind the digits.
  if (value.places < 0 && !digits.empty()) {
    digits.append(static_cast<std::size_t>(-value.places), '0');
  }
  // Makes sure a digit stands before the point: "5" with three places becomes "0005", split into
  // "0" and "005". A zero, whose digits are empty, gets its "0" here as well.
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  std::string whole = digits.substr(0, digits.size() - places);
  std::string fraction = digits.substr(digits.size() - places);
  // When the fraction is empty or all zeros, npos + 1 wraps to 0 and leastPlaces alone decides the
  // length.
  const auto kept = std::max(static_cast<std::size_t>(std::max(leastPlaces, 0)),
                             fraction.find_last_not_of('0') + 1);
  if (kept > fraction.size()) {
    fraction.append(kept - fraction.size(), '0');
  } else {
    fraction.resize(kept);
  }
  return (value.negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

}  // namespace velmorat::sim
