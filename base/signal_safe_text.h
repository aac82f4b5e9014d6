// Text put together in a fixed buffer, without allocating or taking a lock:
// for what the handler of a signal writes, and for what it must find ready.
// Whether a piece fits is told by a plain status, not a Result: a Problem
// carries a text, which a handler cannot make.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmorat {

enum class TextFit {
  kFits,
  kDoesNotFit,  // nothing was appended
};

// Appends `text` to the `length` bytes in `out` (of `room` bytes), keeping a
// terminating zero, when it fits.
inline TextFit AppendText(char* out, std::size_t room, std::size_t& length, std::string_view text) {
  if (length + text.size() + 1 > room) return TextFit::kDoesNotFit;
  for (const char c : text) out[length++] = c;
  out[length] = '\0';
  return TextFit::kFits;
}

// Appends the decimal digits of `n`, "-" first when it is negative, padded
// with "0" on the left to at least `width` digits.
inline TextFit AppendNumber(char* out, std::size_t room, std::size_t& length, long long n,
                            int width = 0) {
  char digits[24];
  std::size_t count = 0;
  unsigned long long rest =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count < static_cast<std::size_t>(width) && count < sizeof digits) digits[count++] = '0';
  char text[sizeof digits + 1];
  std::size_t size = 0;
  if (n < 0) text[size++] = '-';
  while (count > 0) text[size++] = digits[--count];
  return AppendText(out, room, length, std::string_view(text, size));
}

}  // namespace velmorat
