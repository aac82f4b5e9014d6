// The Text type: a byte string of 0 to 32,767 bytes, one byte per
// character, no character set assumed. Positions into it count from 1.
#pragma once

#include <string>

namespace velmorat {

using Text = std::string;

inline constexpr int kMaxTextLength = 32767;

}  // namespace velmorat
