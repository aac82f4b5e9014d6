/*
 * Turns raw input into bytes with a damage flag, moving one state step per input byte. The caller
 * passes `next` in again with the following read, so a mark cut off at the end of one read is
 * completed by the next. Until then the unfinished mark yields no byte.
 */
#include "serial/line_marks.h"

namespace velmorat {

namespace {

constexpr unsigned char kMark = 0xFF;
constexpr unsigned char kErrorFollows = 0x00;
constexpr unsigned char kDamagedBit = 0x80;

}  // namespace

DecodedInput DecodeMarks(MarkState state, std::string_view raw) {
  DecodedInput decoded;
  decoded.bytes.reserve(raw.size());
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state) {
      case MarkState::kPlain:
        if (byte == kMark) {
          state = MarkState::kAfterMark;
        } else {
          decoded.bytes.push_back({byte, false});
        }
        break;
      case MarkState::kAfterMark:
        if (byte == kMark) {
          decoded.bytes.push_back({kMark, false});
          state = MarkState::kPlain;
        } else if (byte == kErrorFollows) {
          state = MarkState::kAfterError;
        } else {
          decoded.bytes.push_back({kMark, false});
          decoded.bytes.push_back({byte, false});
          state = MarkState::kPlain;
        }
        break;
      case MarkState::kAfterError:
        // FF 00 41 gives C1 with the error flag set, and even FF here counts as the damaged byte.
        decoded.bytes.push_back({static_cast<unsigned char>(byte | kDamagedBit), true});
        state = MarkState::kPlain;
        break;
    }
  }
  decoded.next = state;
  return decoded;
}

}  // namespace velmorat
