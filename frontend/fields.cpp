#include "frontend/fields.h"

#include <utility>

namespace velmorat {

int FindDelimiter(const Text& line, int start) { return FindText(start, line, ";"); }

Text FieldText(const Text& line, int p, int q) { return Substring(line, p, q - p); }

std::optional<Text> TakeField(const Text& line, FieldCursor& cursor, FieldWay way) {
  std::optional<Text> text;
  // The cursor never stands before position 1, so the search cannot fail.
  cursor.q = FindDelimiter(line, cursor.p);
  switch (way) {
    case FieldWay::kGuarded:
      if (cursor.p < cursor.q) text = FieldText(line, cursor.p, cursor.q);
      break;
    case FieldWay::kGuardedOpenEnd:
      if (cursor.q == 0) cursor.q = TextLength(line) + 1;
      if (cursor.p < cursor.q) text = FieldText(line, cursor.p, cursor.q);
      break;
    case FieldWay::kUnguarded:
      // Without a ";" behind the field the count is negative: the step
      // fails and the field is not read.
      if (auto taken = Step([&] { return FieldText(line, cursor.p, cursor.q); })) {
        text = std::move(*taken);
      }
      break;
    case FieldWay::kTwoCharacters:
      text = Substring(line, cursor.p, 2);
      break;
  }
  // A missing ";" makes q 0, so the next field starts over at position 1.
  cursor.p = cursor.q + 1;
  return text;
}

}  // namespace velmorat
