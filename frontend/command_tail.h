// The command tail as the register's caller gives it, and CommandLine, the
// form every rule reads it in. Only CommandLine can fail, and says so by
// its Result.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "charset/charset.h"
#include "frontend/text.h"

namespace velmorat {

// The command tail holds at most this many bytes before its terminating CR.
inline constexpr int kMaxCommandTail = 126;

// The arguments joined with single blanks, as the command tail.
Text CommandTailFromArguments(std::span<const std::string_view> arguments);

// CommandLine from the command tail: leading blanks skipped, ended at the
// first CR or NUL, "a" to "z" upper-cased, every other byte unchanged.
// Fails with "Overflow" for a tail longer than kMaxCommandTail, its length
// in the detail ("127 bytes, more than the 126 a command tail holds"): it is
// not cut, since any cut could change an article, a price or a payment.
Result<Text> CommandLineFromTail(const Text& tail);

// The tail as CommandLine has it, with every letter as the caller wrote it:
// the same positions, so that a field can be quoted back to the caller as
// written.
Text WrittenLineFromTail(const Text& tail);

// A field of the tail that does not go into the register's code page: its
// name as the usage screen gives it ("name", "message"; "field 14" past the
// command's fields), its text as the caller wrote it, and why.
struct UnconvertibleField {
  std::string field;
  Text text;
  std::string reason;

  friend bool operator==(const UnconvertibleField&, const UnconvertibleField&) = default;
};

// The tail as the caller wrote it in UTF-8, turned into the bytes of the
// register's code page before any rule reads it: every rule (the 126
// bytes, the widths and cuts, the reversal, the upper-casing) then counts
// the register's characters. Not a way to fail but the caller's text
// refused: a character the code page does not hold, a combining mark or
// bytes that are no UTF-8 stop it, and the field they stand in is named.
using CodePageTail = std::variant<Text, UnconvertibleField>;
CodePageTail TailInCodePage(const Text& tail, const CodePage& page);

}  // namespace velmorat
