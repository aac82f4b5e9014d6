// Invocation: the command line, the usage screen and the three leading
// fields (Mode, port, cashNo) that decide whether a command is sent at all.
#pragma once

#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "frontend/fields.h"
#include "frontend/text.h"

namespace velmorat {

// The widest article name the register prints.
inline constexpr int kNameWidth = 24;

// The command tail holds at most this many bytes before its terminating CR.
inline constexpr int kMaxCommandTail = 126;

// The arguments joined with single blanks, as the command tail.
Text CommandTailFromArguments(std::span<const std::string_view> arguments);

// The command tail longer than the register's caller may send: it is not cut,
// since any cut could change an article, a price or a payment.
struct CommandTailTooLong {
  int length = 0;
};

// CommandLine from the command tail: leading blanks skipped, ended at the
// first CR or NUL, "a" to "z" upper-cased, every other byte unchanged.
std::variant<Text, CommandTailTooLong> CommandLineFromTail(const Text& tail);

struct ShowUsage {};
struct QuietEnd {};

struct LeadingFields {
  int mode = 0;
  int port = 0;
  int cashNo = 0;
  FieldCursor cursor;  // at the first character after cashNo's ";"
};

using StartDecision = std::variant<ShowUsage, QuietEnd, LeadingFields>;

// Start-up steps 2 to 5: "?" anywhere or an empty line shows the usage
// screen; a zero port or cashNo ends the run quietly.
StartDecision ReadLeadingFields(const Text& commandLine);

// One item of the usage screen: written to the console as it stands, with
// or without the console line end after it.
struct UsageItem {
  Text text;
  bool lineEnd = true;
};

// The usage screen, item by item, in the order it is written after the
// console is cleared. Line 9 comes in three items; the last has no line end.
std::vector<UsageItem> UsageScreen();

}  // namespace velmorat
