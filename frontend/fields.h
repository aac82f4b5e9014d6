// The field reader: walks the ";"-separated fields of the command line.
//
// The cursor is a pair of 1-based positions into the command line: `p`,
// where the current field starts, and `q`, the position of the ";" that ends
// it (0 when there is none). Each way of taking a field starts with
// q = FindDelimiter(p) and ends with p = q + 1, so a field whose delimiter is
// missing sends the next field back to position 1; callers rely on that.
//
// FieldText is an operation of the field reading and abandons its step under
// the field rule (field_rule.h); TakeField never fails.
#pragma once

#include <optional>

#include "frontend/field_rule.h"
#include "frontend/text.h"

namespace velmorat {

struct FieldCursor {
  int p = 1;  // where the current field starts
  int q = 0;  // the ";" that ends it, 0 when there is none
};

enum class FieldWay {
  kGuarded,         // read only if p < q
  kGuardedOpenEnd,  // as guarded, but a missing ";" means the end of the line
  kUnguarded,       // FieldText(p, q) whatever q is; fails when q is 0
  kTwoCharacters,   // the 2 characters at p, whatever q is
};

// Position of the first ";" at or after `start`, 0 when there is none.
int FindDelimiter(const Text& line, int start);

// The q - p characters of `line` from position p. Fails with "Illegal
// function call" when q - p is negative.
Text FieldText(const Text& line, int p, int q);

// Takes the next field the given way and moves the cursor past it. Returns
// the text to convert, or nothing when the field is not read: the guard
// did not hold, or the unguarded text failed (the field keeps its value).
std::optional<Text> TakeField(const Text& line, FieldCursor& cursor, FieldWay way);

}  // namespace velmorat
