/*
 * Joins the arguments into one command tail and derives two lines from it: one upper-cased and
 * checked for length, one with its letters as written. Both skip the same leading blanks and stop
 * at the first CR or NUL, so a position in one is the same position in the other. The rest
 * recognises a lone help or version argument and builds the version and usage texts.
 */
#include "frontend/invocation.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "frontend/command_record.h"
#include "frontend/numbers.h"

#ifndef VELMORAT_VERSION
#define VELMORAT_VERSION "unknown"
#endif

namespace velmorat {

Text CommandTailFromArguments(std::span<const std::string_view> arguments) {
  Text tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // An empty argument still gets its blank: "a", "", "b" become "a", two blanks, "b".
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  return tail;
}

std::variant<Text, CommandTailTooLong> CommandLineFromTail(const Text& tail) {
  // Leading blanks count here, as they are skipped only afterwards: 126 bytes pass, 127 do not.
  if (tail.size() > static_cast<std::size_t>(kMaxCommandTail)) {
    return CommandTailTooLong{static_cast<int>(tail.size())};
  }
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  Text line;
  for (std::size_t i = start; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\r' || c == '\0') break;
    // Flipping bit 0x20 turns 'a' (0x61) into 'A' (0x41); the range test keeps other bytes from
    // being altered.
    line += (c >= 'a' && c <= 'z') ? static_cast<char>(c ^ 0x20) : c;
  }
  return line;
}

Text WrittenLineFromTail(const Text& tail) {
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
  const std::size_t end = tail.find_first_of(std::string_view("\r\0", 2), start);
  return tail.substr(start, end == Text::npos ? Text::npos : end - start);
}

ProgramQuestion QuestionOf(std::span<const std::string_view> arguments) {
  if (arguments.size() != 1) return ProgramQuestion::kNone;
  if (arguments[0] == "--help" || arguments[0] == "-h") return ProgramQuestion::kHelp;
  if (arguments[0] == "--version" || arguments[0] == "-V") return ProgramQuestion::kVersion;
  return ProgramQuestion::kNone;
}

// VELMORAT_VERSION must be a string literal, since the two are joined at compile time.
Text VersionLine() { return "velmorat " VELMORAT_VERSION; }

Text VersionText() {
  return VersionLine() +
         "\nCopyright (c) 2026 The velmorat developers, released under the MIT licence\n";
}

// An item marked false leaves its line open, so the next one continues it.
std::vector<UsageItem> UsageScreen() {
  return {
      {"Syntax: VELMORAT 1;port;cashNo;cod;dep;name;qty;price;rabat;dp;sg;tg;pay"},
      {"        VELMORAT 2;port;cashNo;message"},
      {"        VELMORAT 0;port;cashNo [;pay;sum;dp]  'end transaction"},
      {""},
      {"        port   COM1 or COM2 serial port number"},
      {"        cashNo Number of current cash register"},
      {"        cod    Articles code"},
      {"        dep    Department code"},
      {"        name   Articles name(max", false},
      {' ' + std::to_string(kNameWidth), false},
      {" chars)"},
      {"        qty    Articles quantity"},
      {"        price  Article single price"},
      {"        rabat  (-) for rabat, (+) for additional summ"},
      {"        dp     Decimal point"},
      {"        sg     Stock group"},
      {"        tg     Tax group"},
      {"        pay    Payment 1=TL, 2=PY1, 3=PY2, 4=PY3"},
      {""},
      {"Examples: VELMORAT 2;2;1;Quorvelantis"},
      {"          VELMORAT 1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2"},
      {"          VELMORAT 0;2;1;1;20;3"},
      {""},
      {VersionLine() + " - cash register driver", false},
  };
}

}  // namespace velmorat
