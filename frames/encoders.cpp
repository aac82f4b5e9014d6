#include "frames/encoders.h"

#include "frontend/numbers.h"

namespace velmorat {

Text ReverseText(const Text& s) { return Text(s.rbegin(), s.rend()); }

Text NibblePair(int n) {
  // C++ division already cuts toward zero and gives the remainder the sign
  // of the dividend, which is how the register's length and checksum pairs
  // are defined.
  return JoinText(CharFromCode(n % 16 + 0x30), CharFromCode(n / 16 + 0x30));
}

int XorSum(const Text& s) {
  unsigned sum = 0;
  for (const char c : s) sum ^= static_cast<unsigned char>(c);
  return static_cast<int>(sum);
}

Text CountField(int n, int w) {
  const Text digits = Substring(FormatInteger(n), 2, w);
  return ReverseText(RightPart(JoinText("00000", digits), w));
}

Text BuildFrame(const Text& body) {
  const Text withLength = JoinText(body, NibblePair(TextLength(body) + 5));
  return JoinText(JoinText(withLength, NibblePair(XorSum(withLength))), Text(1, kEndOfText));
}

}  // namespace velmorat
