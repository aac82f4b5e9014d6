// The register's code pages: a text the caller writes in UTF-8 turned into
// the one byte per character that the register prints, and those bytes
// read back into UTF-8 for a person. The tables are the driver's own
// (charset/code_page_tables.h): no conversion module of the system is
// loaded, so a static program and Windows convert alike.
//
// Converting cannot fail as an operation: a text that does not go into the
// code page is a decision about the caller's text, told by where and why
// the conversion stopped (Unconvertible), and nothing is converted then.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "charset/code_page_tables.h"

namespace velmorat {

struct CodePage {
  std::string_view name;  // as the help text and the messages name it: "CP852"
  const CodePageTable* table = nullptr;
};

// The code page of `name`, without regard to case: "CP852", "cp852",
// "IBM852", "852"; "CP1250", "windows-1250"; "ISO-8859-2", "ISO8859-2",
// "latin2"; none for a name no table answers.
std::optional<CodePage> FindCodePage(std::string_view name);

// The names FindCodePage knows first for each code page, in the help's order.
std::vector<std::string_view> CodePageNames();

enum class Unconvertibility {
  kNotInCodePage,  // a character the code page has no byte for
  kCombiningMark,  // a mark that belongs on the character before it: decomposed input
  kInvalidUtf8,    // bytes that are no UTF-8: overlong, a surrogate, cut short, stray
};

// Where and why a conversion stopped: `length` bytes at `offset` of the
// text, and the character they are when they are UTF-8 at all.
struct Unconvertible {
  Unconvertibility why = Unconvertibility::kNotInCodePage;
  std::size_t offset = 0;
  std::size_t length = 0;
  char32_t character = 0;

  friend bool operator==(const Unconvertible&, const Unconvertible&) = default;
};

using CodePageConversion = std::variant<std::string, Unconvertible>;

// Every character of `utf8` as its byte in `page`, or the first one that
// has none.
CodePageConversion ToCodePage(std::string_view utf8, const CodePage& page);

// The bytes of `page` read back into UTF-8; a byte that stands for no
// character is read as U+FFFD.
std::string FromCodePage(std::string_view bytes, const CodePage& page);

// "U+20AC".
std::string CharacterNumber(char32_t character);

// The character in UTF-8.
std::string Utf8(char32_t character);

}  // namespace velmorat
