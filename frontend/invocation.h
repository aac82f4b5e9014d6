// Invocation: the command tail, CommandLine, the usage screen, the help
// text and the version line. Only CommandLine can fail, and says so by its
// Result.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "frontend/options.h"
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

// "velmorat" and the version, without line end.
Text VersionLine();

// What --version prints: the version line, then the licence, each line
// ended with LF.
Text VersionText();

// One item of the usage screen: written to the console as it stands, with
// or without the console line end after it.
struct UsageItem {
  Text text;
  bool lineEnd = true;
};

// The usage screen, item by item, in the order it is written after the
// console is cleared. Line 9 comes in three items; the last has no line end.
std::vector<UsageItem> UsageScreen();

// The help text of "--help", in the usual form of a command's help: the
// usage, the three command forms, every option, the environment, the
// failure record, the exit statuses and examples safe to paste. Every line
// ends with `lineEnd`, the last one too.
Text HelpText(std::string_view lineEnd);

}  // namespace velmorat
