#include "frontend/fields.h"

namespace velmorat {

int FindDelimiter(const Text& line, int start) { return FindText(start, line, ";"); }

Text FieldText(const Text& line, int p, int q) { return Substring(line, p, q - p); }

std::optional<Text> TakeField(const Text& line, FieldCursor& cursor, FieldWay way) {
  std::optional<Text> text;
  Step([&] { cursor.q = FindDelimiter(line, cursor.p); });
  switch (way) {
    case FieldWay::kGuarded:
      if (cursor.p < cursor.q) Step([&] { text = FieldText(line, cursor.p, cursor.q); });
      break;
    case FieldWay::kGuardedOpenEnd:
      if (cursor.q == 0) cursor.q = TextLength(line) + 1;
      if (cursor.p < cursor.q) Step([&] { text = FieldText(line, cursor.p, cursor.q); });
      break;
    case FieldWay::kUnguarded:
      Step([&] { text = FieldText(line, cursor.p, cursor.q); });
      break;
    case FieldWay::kTwoCharacters:
      Step([&] { text = Substring(line, cursor.p, 2); });
      break;
  }
  // A missing ";" makes q 0, so the next field starts over at position 1.
  cursor.p = cursor.q + 1;
  return text;
}

}  // namespace velmorat
