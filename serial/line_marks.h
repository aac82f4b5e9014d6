// Taking the line-error marks out of the received byte stream.
//
// The terminal driver reports a damaged byte inside the data itself: with
// input checking and marking switched on, a byte c received with a framing
// error arrives as FF 00 c, a break as FF 00 00, and a literal FF is doubled
// to FF FF so that it cannot be taken for a mark. A mark can be split across
// two reads, so the decoder carries its state from one read to the next.
#pragma once

#include <string_view>
#include <vector>

namespace velmorat {

// One byte as the register sent it, with the line's verdict on it. A damaged
// byte has bit 7 set, so a break arrives as 0x80.
struct ReceivedByte {
  unsigned char value = 0;
  bool lineError = false;

  friend bool operator==(const ReceivedByte&, const ReceivedByte&) = default;
};

// How far into a mark the bytes taken so far have gone.
enum class MarkState {
  kPlain,       // between bytes
  kAfterMark,   // FF seen
  kAfterError,  // FF 00 seen; the next byte is the damaged one
};

struct DecodedInput {
  std::vector<ReceivedByte> bytes;
  MarkState next = MarkState::kPlain;
};

// Decodes `raw` as read from the driver, starting in `state`. The driver
// never puts anything but FF or 00 after FF; should another byte follow,
// the FF is taken as a literal byte and the other byte on its own.
DecodedInput DecodeMarks(MarkState state, std::string_view raw);

}  // namespace velmorat
