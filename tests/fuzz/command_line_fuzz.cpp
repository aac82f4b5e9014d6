// Whatever a point-of-sale program puts on the command line, the driver
// shows the usage screen, ends quietly, refuses the command, or sends a
// frame that the register can read: the right length and checksum, ETX
// last, and a body whose fields sit where the register looks for them. A
// frame goes out only when every number field the caller wrote, as far as
// this harness can find it in the line, is wholly a number that converts;
// a refusal names a field that can be refused and quotes what was written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/plan.h"
#include "frontend/command_tail.h"
#include "frontend/field_rule.h"
#include "frontend/numbers.h"
#include "tests/fuzz/reference_number.h"

namespace {

using velmorat::Text;
using velmorat::fuzz::ReferenceOutcome;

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
  const auto value = velmorat::Step([&] { return velmorat::ParseNumber(code); });
  const bool nonzero = value && *value != 0;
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

// The ";"-separated pieces of CommandLine, each with whether a ";" ends it.
// As long as every field up to one has its ";", the driver's way of taking
// fields comes to these pieces; past a missing ";" its cursor starts over
// at position 1, and this harness judges nothing there.
struct Piece {
  Text text;
  bool delimited = false;
};

std::vector<Piece> PiecesOf(const Text& line) {
  std::vector<Piece> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(';', start);
    if (end == Text::npos) {
      pieces.push_back({line.substr(start), false});
      return pieces;
    }
    pieces.push_back({line.substr(start, end - start), true});
    start = end + 1;
  }
}

// Pieces `from` to `to` all end in ";": the fields up to `to` were taken in
// turn, with no start over at position 1.
bool AllDelimited(const std::vector<Piece>& pieces, std::size_t from, std::size_t to) {
  if (to >= pieces.size()) return false;
  for (std::size_t i = from; i <= to; ++i) {
    if (!pieces[i].delimited) return false;
  }
  return true;
}

bool IsWritten(const Text& text) { return text.find_first_not_of(" \t\n\r") != Text::npos; }

double FromBits(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A written number field that the register may receive: wholly a number,
// read without failure, and, for an integer field, rounding (ties to even)
// into -32768 to 32767 once `offset` is taken off.
enum class FieldKind { kAmount, kInteger };

bool ConvertsWholly(const ReferenceOutcome& r, FieldKind kind, double offset = 0.0) {
  if (r.kind != ReferenceOutcome::Kind::kValue || !r.wholly) return false;
  if (kind == FieldKind::kAmount) return true;
  const double x = FromBits(r.bits) - offset;
  return x >= -32768.5 && x < 32767.5;
}

// The small integer a written integer field stands for; 0 for one not
// written, as ParseNumber reads blanks.
int IntegerOf(const Text& text) {
  if (!IsWritten(text)) return 0;
  return static_cast<int>(
      std::nearbyint(FromBits(velmorat::fuzz::ReferenceParseNumber(text).bits)));
}

void CheckWrittenField(const Text& input, const Text& frame, const Text& text, FieldKind kind,
                       const char* what, double offset = 0.0) {
  if (!IsWritten(text)) return;
  if (!ConvertsWholly(velmorat::fuzz::ReferenceParseNumber(text), kind, offset)) {
    Finding(input, frame, what);
  }
}

// The command a frame carries, from its body's first bytes.
enum class BodyKind { kNone, kTextLine, kClosing, kArticle };

BodyKind KindOf(std::string_view body) {
  if (body.empty()) return BodyKind::kNone;
  if (body[0] == '\x02' && body.size() >= 2 && Byte(body[1]) == 0xFE) return BodyKind::kTextLine;
  if (body[0] == '\x04') return BodyKind::kClosing;
  return BodyKind::kArticle;
}

// The number fields of a sent command, as far as they can be found.
void CheckSentFields(const Text& input, const Text& line, const Text& frame) {
  const std::vector<Piece> pieces = PiecesOf(line);
  // Without the ";" of Mode, port and cashNo, and with an empty cashNo (its
  // text then starts with the next ";"), the run ends quietly.
  if (!AllDelimited(pieces, 0, 2) || pieces[2].text.empty()) {
    Finding(input, frame, "frame sent though a leading field lacks its \";\" or cashNo is empty");
  }
  const Text& mode = pieces[0].text;
  CheckWrittenField(input, frame, mode, FieldKind::kInteger,
                    "frame sent for a Mode not wholly a number");
  CheckWrittenField(input, frame, pieces[1].text, FieldKind::kInteger,
                    "frame sent for a port not wholly a number");
  CheckWrittenField(input, frame, pieces[2].text, FieldKind::kInteger,
                    "frame sent for a cashNo not wholly a number");

  const std::string_view body = std::string_view(frame).substr(0, frame.size() - 5);
  const int modeValue = IntegerOf(mode);
  const BodyKind expected = modeValue == 0                     ? BodyKind::kClosing
                            : modeValue == 2                   ? BodyKind::kTextLine
                            : modeValue == 1 || modeValue == 3 ? BodyKind::kArticle
                                                               : BodyKind::kNone;
  if (KindOf(body) != expected) {
    Finding(input, frame, "the frame carries another command than Mode names");
  }

  if (expected == BodyKind::kClosing) {
    // pay is taken only with its ";" behind it; sum and dp run to the end
    // of the line when their ";" is missing.
    const bool payment = AllDelimited(pieces, 3, 3) && !pieces[3].text.empty();
    if (payment != (body.size() > 5)) {
      Finding(input, frame,
              payment ? "closing sent without the payment written"
                      : "closing sent with a payment not written");
    }
    if (!payment) return;
    CheckWrittenField(input, frame, pieces[3].text, FieldKind::kInteger,
                      "closing sent for a pay not wholly a number");
    CheckWrittenField(input, frame, pieces[4].text, FieldKind::kAmount,
                      "closing sent for a sum not wholly a number");
    if (pieces[4].delimited) {
      CheckWrittenField(input, frame, pieces[5].text, FieldKind::kInteger,
                        "closing sent for a dp not wholly a number", 1.0);
    }
    return;
  }
  if (expected != BodyKind::kArticle) return;

  // cod, dep, name, qty, price, rabat, dp, sg: the code is text on the
  // wire, and tg and pay are taken two characters at a time.
  struct NumberPiece {
    std::size_t index;
    FieldKind kind;
    const char* what;
  };
  const NumberPiece numbers[] = {
      {4, FieldKind::kInteger, "article sent for a dep not wholly a number"},
      {6, FieldKind::kAmount, "article sent for a qty not wholly a number"},
      {7, FieldKind::kAmount, "article sent for a price not wholly a number"},
      {8, FieldKind::kAmount, "article sent for a rabat not wholly a number"},
      {9, FieldKind::kInteger, "article sent for a dp not wholly a number"},
      {10, FieldKind::kInteger, "article sent for an sg not wholly a number"},
  };
  for (const NumberPiece& n : numbers) {
    if (!AllDelimited(pieces, 3, n.index)) break;
    CheckWrittenField(input, frame, pieces[n.index].text, n.kind, n.what);
  }
  // The department goes as its two digits, low one first.
  if (AllDelimited(pieces, 3, 4)) {
    const std::size_t i = IsSelector(body[1], true) ? 2 : 1;
    const int sent = (body[i + 22] - '0') * 10 + (body[i + 21] - '0');
    if (sent != IntegerOf(pieces[4].text)) {
      Finding(input, frame, "article sent with another department than written");
    }
  }
}

bool IsRefusableField(const std::string& field) {
  for (const char* name : {"Mode", "port", "cashNo", "cod", "dep", "qty", "price", "rabat", "dp",
                           "sg", "pay", "sum"}) {
    if (field == name) return true;
  }
  return false;
}

Text UpperCased(Text text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void CheckRefusal(const Text& input, const Text& line, const velmorat::Refusal& refusal) {
  const std::string& field = refusal.field;
  if (field.empty()) {
    // The whole-line rules are the length limit, which no input here is
    // past, and a line with no ";" at all.
    const bool withinTheLimit = input.size() <= static_cast<std::size_t>(velmorat::kMaxCommandTail);
    if (withinTheLimit && line.find(';') != Text::npos) {
      Finding(input, {}, "a command line within the limit refused as a whole");
    }
    if (withinTheLimit && line.find(';') == Text::npos &&
        refusal.reason != "no field separator in the command") {
      Finding(input, {}, "a line without \";\" refused for another reason");
    }
  } else if (!IsRefusableField(field)) {
    Finding(input, {}, "refusal names no field that can be refused");
  }
  if (refusal.reason.empty()) Finding(input, {}, "refusal without a reason");
  if (field.empty()) return;
  // The caller is shown the field as written: more than blanks, taken
  // from the command line.
  if (!IsWritten(refusal.text) || input.find(refusal.text) == Text::npos) {
    Finding(input, {}, "refusal quotes a text the caller did not write for the field");
  }

  // Mode, port and cashNo are refused in that order, only for their own
  // reading, and only when written.
  const std::vector<Piece> pieces = PiecesOf(line);
  const char* leading[] = {"Mode", "port", "cashNo"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (field != leading[i]) continue;
    if (i >= pieces.size() || UpperCased(refusal.text) != pieces[i].text) {
      Finding(input, {}, "a leading field refused with another text than its own");
    }
    if (ConvertsWholly(velmorat::fuzz::ReferenceParseNumber(pieces[i].text), FieldKind::kInteger)) {
      Finding(input, {}, "a leading field refused though it is wholly a number that converts");
    }
    for (std::size_t before = 0; before < i; ++before) {
      const Text& text = pieces[before].text;
      if (IsWritten(text) &&
          !ConvertsWholly(velmorat::fuzz::ReferenceParseNumber(text), FieldKind::kInteger)) {
        Finding(input, {}, "a leading field refused before an earlier one that is no number");
      }
    }
  }
}

// `input` goes to PlanCommand as the command tail; `line` is CommandLine as
// made from it.
void CheckPlan(const Text& input, const Text& line) {
  const velmorat::CommandPlan plan = velmorat::PlanCommand(input);
  const bool usage = line.empty() || line.find('?') != Text::npos;
  const auto* shown = std::get_if<velmorat::ShowUsage>(&plan);
  if ((shown != nullptr) != usage) {
    Finding(input, {},
            usage ? "no usage screen for \"?\" or an empty line"
                  : "usage screen without \"?\" and for a non-empty line");
  }
  if (shown != nullptr && shown->commandGiven != (line.find(';') != Text::npos)) {
    Finding(input, {}, "usage screen tells a command given exactly when the line has no \";\"");
  }
  if (const auto* refusal = std::get_if<velmorat::Refusal>(&plan))
    CheckRefusal(input, line, *refusal);
  // A line that is no command at all is refused, never ended quietly.
  if (!usage && line.find(';') == Text::npos && !std::holds_alternative<velmorat::Refusal>(plan)) {
    Finding(input, {}, "a line without \";\" not refused");
  }
  if (const auto* transmission = std::get_if<velmorat::Transmission>(&plan)) {
    if (transmission->port == 0) Finding(input, transmission->frame, "frame for port 0");
    // The texts of the body are pieces of CommandLine, letters upper-cased.
    CheckFrame(line, transmission->frame);
    CheckSentFields(input, line, transmission->frame);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(velmorat::kMaxCommandTail)) return -1;
  const Text tail(reinterpret_cast<const char*>(data), size);

  // The caller's way: the command tail becomes CommandLine first.
  const auto made = velmorat::CommandLineFromTail(tail);
  if (!made) Finding(tail, {}, "a command tail of at most 126 bytes was turned down");
  const Text& line = *made;
  Text expected;
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  for (; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    const char c = tail[i];
    expected += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (line != expected) Finding(tail, line, "CommandLine is not the upper-cased tail");
  CheckPlan(line, line);

  // The raw bytes too: lower case, leading blanks, CR and NUL must not
  // bring a malformed frame either.
  CheckPlan(tail, line);
  return 0;
}
