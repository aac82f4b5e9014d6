#include "frames/encoders.h"

#include <cstddef>
#include <string>

namespace velmorat {

Text FormatInteger(int n) {
  const long long value = n;
  Text text(1, value < 0 ? '-' : ' ');
  text += std::to_string(value < 0 ? -value : value);
  return text;
}

Text FormatHex(std::uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  Text reversed;
  do {
    reversed += kDigits[v % 16];
    v /= 16;
  } while (v != 0);
  return Text(reversed.rbegin(), reversed.rend());
}

Text ReverseText(const Text& s) { return Text(s.rbegin(), s.rend()); }

Text NibblePair(int n) {
  // C++ division already cuts toward zero and gives the remainder the sign
  // of the dividend, which is how the register's length and checksum pairs
  // are defined.
  return Text{static_cast<char>(n % 16 + 0x30), static_cast<char>(n / 16 + 0x30)};
}

int XorSum(const Text& s) {
  unsigned sum = 0;
  for (const char c : s) sum ^= static_cast<unsigned char>(c);
  return static_cast<int>(sum);
}

Text CountField(int n, int w) {
  const auto width = static_cast<std::size_t>(w < 0 ? 0 : w);
  const Text digits = FormatInteger(n).substr(1, width);
  const Text padded = "00000" + digits;
  return ReverseText(padded.substr(padded.size() > width ? padded.size() - width : 0));
}

Text BuildFrame(const Text& body) {
  const Text withLength = body + NibblePair(static_cast<int>(body.size()) + 5);
  return withLength + NibblePair(XorSum(withLength)) + kEndOfText;
}

}  // namespace velmorat
