/*
 * Renders bytes as printable ASCII, one at a time: 0x0A inside quotes becomes the four characters
 * \x0A.
 */
#include "tools/sim/shown_bytes.h"

namespace velmorat::sim {

std::string HexByte(unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Braces list two characters; parentheses would mean a count and a fill character.
  return std::string{kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::string QuotedBytes(std::string_view bytes) {
  std::string text(1, '"');
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += HexByte(byte);
    }
  }
  return text + '"';
}

}  // namespace velmorat::sim
