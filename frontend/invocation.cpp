#include "frontend/invocation.h"

#include "frontend/numbers.h"
#include "base/failure.h"

#ifndef VELMORAT_VERSION
#define VELMORAT_VERSION "unknown"
#endif

namespace velmorat {

Text CommandTailFromArguments(std::span<const std::string_view> arguments) {
  Text tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  return tail;
}

std::variant<Text, CommandTailTooLong> CommandLineFromTail(const Text& tail) {
  if (tail.size() > static_cast<std::size_t>(kMaxCommandTail)) {
    return CommandTailTooLong{static_cast<int>(tail.size())};
  }
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  Text line;
  for (std::size_t i = start; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\r' || c == '\0') break;
    line += (c >= 'a' && c <= 'z') ? static_cast<char>(c ^ 0x20) : c;
  }
  return line;
}

namespace {

int SmallIntegerField(const Text& text) { return RoundToInt16(ParseNumber(text)); }

}  // namespace

StartDecision ReadLeadingFields(const Text& line) {
  if (ConditionHolds([&] { return FindText(1, line, "?") > 0 || TextLength(line) == 0; })) {
    return ShowUsage{};
  }
  LeadingFields fields;
  int p = 0;
  Step([&] { p = FindDelimiter(line, 1); });
  if (ConditionHolds([&] { return p > 1; })) {
    Step([&] { fields.mode = SmallIntegerField(FieldText(line, 1, p)); });
  }
  Step([&] { p = p + 1; });

  fields.cursor.p = p;
  if (const auto port = TakeField(line, fields.cursor, FieldWay::kGuarded)) {
    Step([&] { fields.port = SmallIntegerField(*port); });
  }
  if (ConditionHolds([&] { return fields.port == 0; })) return QuietEnd{};

  // cashNo's delimiter is searched from one character after its start, so
  // an empty cashNo field still yields 0.
  FieldCursor& cursor = fields.cursor;
  Step([&] { cursor.q = FindDelimiter(line, cursor.p + 1); });
  if (ConditionHolds([&] { return cursor.p < cursor.q; })) {
    Step([&] { fields.cashNo = SmallIntegerField(FieldText(line, cursor.p, cursor.q)); });
  }
  if (ConditionHolds([&] { return fields.cashNo == 0; })) return QuietEnd{};
  Step([&] { cursor.p = cursor.q + 1; });
  return fields;
}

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
      {FormatInteger(kNameWidth), false},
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
      {"velmorat " VELMORAT_VERSION " - cash register driver", false},
  };
}

}  // namespace velmorat
