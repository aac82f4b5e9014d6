// Text primitives: byte strings of 0 to 32,767 bytes, one byte per
// character, positions counted from 1, no character set assumed.
//
// Every primitive returns a new text and leaves its arguments unchanged.
// These are operations of the field reading: a count or position out of its
// range abandons the step with "Illegal function call" (the field rule,
// frontend/field_rule.h). The edge rules below are the ones callers rely
// on, and they apply in the order given. A position of 0 is no failure but
// the place before the line, from which the field cursor starts over.
#pragma once

#include "base/text_type.h"

namespace velmorat {

// Number of bytes of `s`.
int TextLength(const Text& s);

// The `count` bytes of `s` from position `start`, fewer when `s` ends sooner.
// Fails when `start` < 1 or `count` < 0 (also when `start` lies beyond the
// end); "" when `start` lies beyond the end or `count` is 0.
Text Substring(const Text& s, int start, int count);

// The first / last `n` bytes; all of `s` when `n` is at least its length.
// Fails when `n` < 0.
Text LeftPart(const Text& s, int n);
Text RightPart(const Text& s, int n);

// `n` spaces. Fails when `n` < 0, and when `n` exceeds 32,767, the longest
// text there is.
Text Blanks(int n);

// `a` followed by `b`. Fails when the result would exceed 32,767 bytes.
Text JoinText(const Text& a, const Text& b);

// Position of the first occurrence of `pattern` in `s` that begins at or
// after `start`, 0 when there is none. `s` empty gives 0 whatever `start`
// is; then `start` < 1 fails; `start` beyond the end gives 0; an empty
// `pattern` gives `start`.
int FindText(int start, const Text& s, const Text& pattern);

// The one byte with value `code`. Fails outside 0 to 255.
Text CharFromCode(int code);

}  // namespace velmorat
