// The command tail as the register's caller gives it, and CommandLine, the
// form every rule reads it in. Only CommandLine can fail, and says so by
// its Result.
#pragma once

#include <span>
#include <string_view>

#include "base/result.h"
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

}  // namespace velmorat
