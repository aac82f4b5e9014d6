/*
 * Prepares the caller's arguments for field reading: they are joined into one tail, converted from
 * UTF-8 to the code page, and turned into an upper-cased line and a second line with the caller's
 * own letters at the same positions. Conversion belongs before the length check and the
 * upper-casing, as both work on code page bytes. When conversion stops, the helpers work on the
 * unconverted line: its mode picks a table of field names, and the separators before the failing
 * byte select the field to report.
 */
#include "frontend/command_tail.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "frontend/command_record.h"
#include "frontend/numbers.h"

namespace velmorat {

Text CommandTailFromArguments(std::span<const std::string_view> arguments) {
  Text tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // An empty argument still gets its blank, so "a", "", "b" gives two blanks between the
    // letters.
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  return tail;
}

Result<Text> CommandLineFromTail(const Text& tail) {
  // The whole tail counts here, including leading blanks and whatever follows a CR, which the line
  // itself drops.
  if (tail.size() > static_cast<std::size_t>(kMaxCommandTail)) {
    return Problem{failures::kOverflow, std::to_string(tail.size()) + " bytes, more than the " +
                                            std::to_string(kMaxCommandTail) +
                                            " a command tail holds"};
  }
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  Text line;
  for (std::size_t i = start; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\r' || c == '\0') break;
    // Flipping bit 0x20 turns 0x61 into 0x41. Code page letters above 0x7F fall outside the range
    // test and stay as they are.
    line += (c >= 'a' && c <= 'z') ? static_cast<char>(c ^ 0x20) : c;
  }
  return line;
}

Text WrittenLineFromTail(const Text& tail) {
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  // The explicit length 2 keeps the NUL in the set; a plain literal would end before it.
  const std::size_t end = tail.find_first_of(std::string_view("\r\0", 2), start);
  return tail.substr(start, end == Text::npos ? Text::npos : end - start);
}

namespace {

// The fields of each mode in the order the command line holds them, as the
// usage screen names them. A text line's message runs to the end of the
// line, ";" included.
constexpr std::array<std::string_view, 13> kArticleFields = {
    "Mode",  "port",  "cashNo", "cod", "dep", "name", "qty",
    "price", "rabat", "dp",     "sg",  "tg",  "pay"};
constexpr std::array<std::string_view, 6> kClosingFields = {"Mode", "port", "cashNo",
                                                            "pay",  "sum",  "dp"};
constexpr std::array<std::string_view, 4> kTextLineFields = {"Mode", "port", "cashNo", "message"};

// The mode the first field names when it is a plain number; -1 otherwise.
int LeadingMode(std::string_view line) {
  const std::size_t end = line.find(';');
  const std::string_view first = line.substr(0, end);
  int mode = -1;
  for (const char c : first) {
    if (c == ' ') continue;
    // Testing the value before multiplying keeps it below 1000, so a long digit run cannot
    // overflow. Blanks are skipped even between digits: "1 2" reads as 12.
    if (c < '0' || c > '9' || mode > 99) return -1;
    mode = (mode < 0 ? 0 : mode * 10) + (c - '0');
  }
  return mode;
}

struct FieldSpan {
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The field of `line` (the tail past its leading blanks) that holds byte
// `offset` of it.
FieldSpan FieldAt(std::string_view line, std::size_t offset) {
  const int mode = LeadingMode(line);
  // Stays empty for an unknown mode, whose fields are then named by number alone.
  std::span<const std::string_view> names;
  if (mode == 1 || mode == 3) names = kArticleFields;
  if (mode == 0) names = kClosingFields;
  if (mode == 2) names = kTextLineFields;
  const bool messageToTheEnd = mode == 2;
  std::size_t index = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset && i < line.size(); ++i) {
    if (line[i] != ';') continue;
    // From the message on, a ";" is text: in "2;1;1;a;b" the byte "b" still belongs to the field
    // starting at "a".
    if (messageToTheEnd && index + 1 == names.size()) break;
    ++index;
    start = i + 1;
  }
  std::size_t end = line.size();
  if (!(messageToTheEnd && index + 1 == names.size())) {
    // Without a further ";" find gives npos, which min cuts to the line's end.
    end = std::min(line.find(';', std::max(start, offset)), line.size());
  }
  FieldSpan span;
  span.name =
      index < names.size() ? std::string(names[index]) : "field " + std::to_string(index + 1);
  span.start = start;
  span.end = end;
  return span;
}

std::string HexOf(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    char digits[4];
    // Without the cast a signed char such as 0xE9 would be widened to FFFFFFE9 and cut to fit the
    // buffer.
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
    if (!hex.empty()) hex += ' ';
    hex += digits;
  }
  return hex;
}

std::string UnconvertibleReason(std::string_view line, const Unconvertible& stop,
                                std::size_t tailOffset, const CodePage& page) {
  const std::string character =
      CharacterNumber(stop.character) + " \"" + Utf8(stop.character) + "\"";
  switch (stop.why) {
    case Unconvertibility::kNotInCodePage:
      return "holds " + character + ", which code page " + std::string(page.name) +
             " does not hold";
    case Unconvertibility::kCombiningMark:
      return "holds the combining mark " + CharacterNumber(stop.character) +
             ": write the letter with its mark as one character";
    case Unconvertibility::kInvalidUtf8:
      break;
  }
  return "holds bytes that are not UTF-8 (" + HexOf(line.substr(stop.offset, stop.length)) +
         " at byte " + std::to_string(tailOffset) + " of the command tail)";
}

}  // namespace

CodePageTail TailInCodePage(const Text& tail, const CodePage& page) {
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  const std::string_view line = std::string_view(tail).substr(start);
  CodePageConversion converted = ToCodePage(line, page);
  if (auto* bytes = std::get_if<std::string>(&converted)) {
    // The skipped blanks go back in front, so a later length check still counts them.
    return tail.substr(0, start) + *bytes;
  }
  const auto& stop = std::get<Unconvertible>(converted);
  const FieldSpan field = FieldAt(line, stop.offset);
  // Stop offsets count from the first nonblank byte, the reported position from 1 in the tail: two
  // blanks and offset 4 give byte 7.
  return UnconvertibleField{field.name, Text(line.substr(field.start, field.end - field.start)),
                            UnconvertibleReason(line, stop, start + stop.offset + 1, page)};
}

}  // namespace velmorat
