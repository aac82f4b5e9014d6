// Whatever a point-of-sale program puts on the command line, the driver
// shows the usage screen, ends quietly, refuses the command, or sends a
// frame that the register can read: the right length and checksum, ETX
// last, and a body whose fields sit where the register looks for them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "frames/transmission.h"
#include "frontend/invocation.h"
#include "frontend/numbers.h"
#include "base/failure.h"

namespace {

using velmorat::Text;

[[noreturn]] void Finding(const Text& line, const Text& frame, const char* what) {
  std::fprintf(stderr, "FINDING: %s\n  command line (hex):", what);
  for (const char c : line) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  if (!frame.empty()) {
    std::fprintf(stderr, "\n  frame (hex):");
    for (const char c : frame) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

unsigned Byte(char c) { return static_cast<unsigned char>(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Text Reversed(std::string_view s) { return Text(s.rbegin(), s.rend()); }

// Low nibble first, each as "0" + nibble; the frame is always shorter than
// 256 bytes, so both characters lie in "0" to "?".
bool IsNibblePairOf(std::string_view pair, unsigned n) {
  return pair.size() == 2 && Byte(pair[0]) == 0x30 + n % 16 && Byte(pair[1]) == 0x30 + n / 16;
}

// cashNo is never 0 once a frame is built, so one digit at least is not 0.
bool IsCountField(std::string_view s) {
  if (s.size() != 4) return false;
  for (const char c : s) {
    if (!IsDigit(c)) return false;
  }
  return s != "0000";
}

// Upper-case hex digits of a 16-bit pattern without leading zeros.
bool IsHex(std::string_view s) {
  if (s.empty() || s.size() > 4) return false;
  for (const char c : s) {
    if (!IsDigit(c) && !(c >= 'A' && c <= 'F')) return false;
  }
  return s == "0" || s[0] != '0';
}

// An amount field read back to front: "0" padding, then a "-" for a
// negative amount, the whole units without leading zeros, and "." with one
// to four decimals, the last of which is not 0. The field always holds the
// whole amount: a "-" never falls off the end.
bool IsAmountField(std::string_view field, std::size_t width) {
  if (field.size() != width) return false;
  const Text u = Reversed(field);
  std::size_t i = 0;
  while (i < u.size() && u[i] == '0') ++i;
  bool negative = false;
  if (i < u.size() && u[i] == '-') {
    negative = true;
    ++i;
    if (i < u.size() && u[i] == '0') return false;
  }
  const std::size_t wholeStart = i;
  while (i < u.size() && IsDigit(u[i])) ++i;
  const bool hasWhole = i > wholeStart;
  bool hasFraction = false;
  if (i < u.size() && u[i] == '.') {
    const std::size_t fractionStart = ++i;
    while (i < u.size() && IsDigit(u[i])) ++i;
    const std::size_t decimals = i - fractionStart;
    if (decimals < 1 || decimals > 4 || u[i - 1] == '0') return false;
    hasFraction = true;
  }
  if (i != u.size()) return false;
  return !negative || hasWhole || hasFraction;
}

// A text field of the body, read back, with its padding taken off, is a
// piece of the command line, and holds no ";" since ";" ends every field.
bool IsPieceOfLine(const Text& line, std::string_view padded, bool padLeft, bool semicolonFree) {
  Text text = Reversed(padded);
  if (padLeft) {
    text.erase(
        0, text.find_first_not_of(' ') == Text::npos ? text.size() : text.find_first_not_of(' '));
  } else {
    const std::size_t last = text.find_last_not_of(' ');
    text.erase(last == Text::npos ? 0 : last + 1);
  }
  if (semicolonFree && text.find(';') != Text::npos) return false;
  return line.find(text) != Text::npos;
}

bool IsSelector(char c, bool article) {
  switch (Byte(c)) {
    case 0xAF:
    case 0xBF:
    case 0xCF:
    case 0xDF:
      return true;
    case 0x1F:
    case 0x2F:
    case 0x3F:
    case 0x4F:
      return article;
    default:
      return false;
  }
}

void CheckTextLine(const Text& line, const Text& frame, std::string_view body) {
  if (body.size() != 28) Finding(line, frame, "text-line body is not 28 bytes");
  if (!IsCountField(body.substr(2, 4))) Finding(line, frame, "text-line cashNo field");
  // ";" is part of a message text, so only the padding is checked.
  if (!IsPieceOfLine(line, body.substr(6, 22), false, false)) {
    Finding(line, frame, "text-line message is not a piece of the command line");
  }
}

void CheckClosing(const Text& line, const Text& frame, std::string_view body) {
  if (!IsCountField(body.substr(1, 4))) Finding(line, frame, "closing cashNo field");
  if (body.size() == 5) return;
  std::size_t i = 5;
  if (IsSelector(body[i], false)) ++i;
  if (body.size() < i + 11) Finding(line, frame, "closing body too short for its payment part");
  if (!IsAmountField(body.substr(i, 10), 10)) Finding(line, frame, "closing sum field");
  if (!IsHex(body.substr(i + 10))) Finding(line, frame, "closing decimal-point digits");
}

// tg, sg, "0", "1", dp: three hex numbers of one to four digits around the
// fixed "01"; dp is never 0, since 0 counts as 1.
bool IsGroupsAndPoint(std::string_view s) {
  for (std::size_t tg = 1; tg <= 4; ++tg) {
    for (std::size_t sg = 1; sg <= 4; ++sg) {
      if (tg + sg + 2 >= s.size()) continue;
      const std::string_view dp = s.substr(tg + sg + 2);
      if (IsHex(s.substr(0, tg)) && IsHex(s.substr(tg, sg)) && s.substr(tg + sg, 2) == "01" &&
          IsHex(dp) && dp != "0") {
        return true;
      }
    }
  }
  return false;
}

void CheckArticle(const Text& line, const Text& frame, std::string_view body) {
  std::size_t i = 1;
  if (IsSelector(body[i], true)) ++i;
  // cashNo 4, cod 13, "0000", dep 2, name 24, price 8, qty 10, at least
  // 1 + 1 + 2 + 1 for the groups and dp, and the discount 5.
  if (body.size() < i + 4 + 13 + 4 + 2 + 24 + 8 + 10 + 5 + 5) {
    Finding(line, frame, "article body too short");
  }
  if (!IsCountField(body.substr(i, 4))) Finding(line, frame, "article cashNo field");
  const std::string_view cod = body.substr(i + 4, 13);
  if (!IsPieceOfLine(line, cod, true, true)) Finding(line, frame, "article code field");
  if (body.substr(i + 17, 4) != "0000") Finding(line, frame, "article fixed \"0000\"");
  const std::string_view dep = body.substr(i + 21, 2);
  if (!IsDigit(dep[0]) || !IsDigit(dep[1])) Finding(line, frame, "article department field");
  if (!IsPieceOfLine(line, body.substr(i + 23, 24), false, true)) {
    Finding(line, frame, "article name field");
  }
  if (!IsAmountField(body.substr(i + 47, 8), 8)) Finding(line, frame, "article price field");
  if (!IsAmountField(body.substr(i + 55, 10), 10)) Finding(line, frame, "article qty field");
  if (!IsGroupsAndPoint(body.substr(i + 65, body.size() - 5 - (i + 65)))) {
    Finding(line, frame, "article groups and decimal point");
  }
  if (!IsAmountField(body.substr(body.size() - 5), 5)) Finding(line, frame, "article discount");
  // A code that reads as 0, or not at all, ends the run before any frame.
  const Text code = Reversed(cod);
  bool nonzero = false;
  try {
    nonzero = velmorat::ParseNumber(code) != 0;
  } catch (const velmorat::RunFailure&) {
  }
  if (!nonzero) Finding(line, frame, "article sent with a code that reads as 0");
}

void CheckFrame(const Text& line, const Text& frame) {
  const std::size_t n = frame.size();
  if (n < 5) Finding(line, frame, "frame shorter than 5 bytes");
  if (n >= 256) Finding(line, frame, "frame of 256 bytes or more");
  if (frame[n - 1] != '\x03') Finding(line, frame, "frame does not end in ETX");
  const std::string_view f(frame);
  if (!IsNibblePairOf(f.substr(n - 5, 2), static_cast<unsigned>(n))) {
    Finding(line, frame, "length pair is not the frame's length");
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i < n - 3; ++i) sum ^= Byte(frame[i]);
  if (!IsNibblePairOf(f.substr(n - 3, 2), sum)) {
    Finding(line, frame, "checksum pair is not the XOR of body and length pair");
  }

  const std::string_view body = f.substr(0, n - 5);
  if (body.empty()) return;  // a mode without a command
  if (body[0] == '\x02' && body.size() >= 2 && Byte(body[1]) == 0xFE) {
    CheckTextLine(line, frame, body);
  } else if (body[0] == '\x04') {
    CheckClosing(line, frame, body);
  } else if (body[0] == '\x02') {
    CheckArticle(line, frame, body);
  } else {
    Finding(line, frame, "body starts with no command byte");
  }
}

void CheckPlan(const Text& line) {
  const velmorat::CommandPlan plan = velmorat::PlanCommand(line);
  const bool usage = line.empty() || line.find('?') != Text::npos;
  if (std::holds_alternative<velmorat::ShowUsage>(plan) != usage) {
    Finding(line, {},
            usage ? "no usage screen for \"?\" or an empty line"
                  : "usage screen without \"?\" and for a non-empty line");
  }
  if (const auto* refusal = std::get_if<velmorat::Refusal>(&plan)) {
    const std::string& field = refusal->field;
    if (field != "qty" && field != "price" && field != "rabat" && field != "sum" &&
        field != "dep") {
      Finding(line, {}, "refusal names no amount or department field");
    }
    if (refusal->reason.empty()) Finding(line, {}, "refusal without a reason");
  }
  if (const auto* transmission = std::get_if<velmorat::Transmission>(&plan)) {
    if (transmission->port == 0) Finding(line, transmission->frame, "frame for port 0");
    CheckFrame(line, transmission->frame);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(velmorat::kMaxCommandTail)) return -1;
  const Text tail(reinterpret_cast<const char*>(data), size);

  // The caller's way: the command tail becomes CommandLine first.
  const auto made = velmorat::CommandLineFromTail(tail);
  const auto* line = std::get_if<Text>(&made);
  if (line == nullptr) Finding(tail, {}, "a command tail of at most 126 bytes was turned down");
  Text expected;
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  for (; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    const char c = tail[i];
    expected += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (*line != expected) Finding(tail, *line, "CommandLine is not the upper-cased tail");
  CheckPlan(*line);

  // The raw bytes too: lower case, leading blanks, CR and NUL must not
  // bring a malformed frame either.
  CheckPlan(tail);
  return 0;
}
