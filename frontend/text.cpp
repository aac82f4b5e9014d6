#include "frontend/text.h"

#include <cstddef>

#include "frontend/field_rule.h"

namespace velmorat {

namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n); }

}  // namespace

int TextLength(const Text& s) { return static_cast<int>(s.size()); }

Text Substring(const Text& s, int start, int count) {
  if (start < 1) AbandonStep(failures::kIllegalFunctionCall);
  // A negative count is refused even where the start alone would already
  // have given the empty text.
  if (count < 0) AbandonStep(failures::kIllegalFunctionCall);
  if (start > TextLength(s) || count == 0) return Text{};
  return s.substr(Size(start - 1), Size(count));
}

Text LeftPart(const Text& s, int n) {
  if (n < 0) AbandonStep(failures::kIllegalFunctionCall);
  if (n >= TextLength(s)) return s;
  return s.substr(0, Size(n));
}

Text RightPart(const Text& s, int n) {
  if (n < 0) AbandonStep(failures::kIllegalFunctionCall);
  if (n >= TextLength(s)) return s;
  return s.substr(s.size() - Size(n));
}

Text Blanks(int n) {
  // No text is longer than 32,767 bytes, so neither is a run of blanks.
  if (n < 0 || n > kMaxTextLength) AbandonStep(failures::kIllegalFunctionCall);
  return Text(Size(n), ' ');
}

Text JoinText(const Text& a, const Text& b) {
  if (a.size() + b.size() > Size(kMaxTextLength)) AbandonStep(failures::kIllegalFunctionCall);
  Text joined;
  joined.reserve(a.size() + b.size());
  joined += a;
  joined += b;
  return joined;
}

int FindText(int start, const Text& s, const Text& pattern) {
  // An empty text is searched without looking at the start at all.
  if (s.empty()) return 0;
  if (start < 1) AbandonStep(failures::kIllegalFunctionCall);
  if (start > TextLength(s)) return 0;
  if (pattern.empty()) return start;
  const std::size_t found = s.find(pattern, Size(start - 1));
  return found == Text::npos ? 0 : static_cast<int>(found) + 1;
}

Text CharFromCode(int code) {
  if (code < 0 || code > 255) AbandonStep(failures::kIllegalFunctionCall);
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

}  // namespace velmorat
