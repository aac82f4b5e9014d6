// Bytes as hex text for test messages, so that a difference in a frame
// shows as the byte that differs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velmorat::testing {

// "02 FE 31 " style: two upper-case digits and a blank per byte.
inline std::string HexText(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(c));
    hex += two;
  }
  return hex;
}

}  // namespace velmorat::testing
