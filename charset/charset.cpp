#include "charset/charset.h"

#include <array>
#include <cstdio>

namespace velmorat {

namespace {

struct CodePageRow {
  std::string_view name;
  const CodePageTable* table;
  // Other spellings a till's configuration is known to use.
  std::array<std::string_view, 5> aliases;
};

const CodePageRow kCodePages[] = {
    {"CP437", &kCp437, {"IBM437", "437"}},
    {"CP850", &kCp850, {"IBM850", "850"}},
    {"CP852", &kCp852, {"IBM852", "852"}},
    {"CP866", &kCp866, {"IBM866", "866"}},
    {"CP1250", &kCp1250, {"windows-1250", "1250"}},
    {"CP1251", &kCp1251, {"windows-1251", "1251"}},
    {"CP1252", &kCp1252, {"windows-1252", "1252"}},
    {"ISO-8859-1", &kIso8859_1, {"ISO8859-1", "ISO_8859-1", "latin1", "L1"}},
    {"ISO-8859-2", &kIso8859_2, {"ISO8859-2", "ISO_8859-2", "latin2", "L2"}},
    {"ISO-8859-5", &kIso8859_5, {"ISO8859-5", "ISO_8859-5", "cyrillic"}},
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The marks that Unicode puts on the character before them: the blocks of
// combining marks, which a decomposed "ż" ("z" and U+0307) brings.
bool IsCombiningMark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

struct Decoded {
  char32_t character = 0;
  std::size_t length = 0;  // 0: no UTF-8 here
  std::size_t badLength = 1;
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One character of UTF-8 at `at`. For bytes that are no UTF-8, badLength
// covers what belongs to the broken sequence: the lead byte and the
// continuation bytes that followed it.
Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, 0};
  std::size_t length = 0;
  char32_t character = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    character = lead & 0x1Fu;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    character = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    character = lead & 0x07u;
    least = 0x10000;
  } else {
    // A stray continuation byte, or C0, C1, F5 to FF: the leads of
    // overlong forms and of numbers past U+10FFFF.
    std::size_t bad = 1;
    if (lead == 0xC0 || lead == 0xC1 || lead >= 0xF5) {
      while (at + bad < text.size() && bad < 4 &&
             IsContinuation(static_cast<unsigned char>(text[at + bad]))) {
        ++bad;
      }
    }
    return {0, 0, bad};
  }
  std::size_t taken = 1;
  while (taken < length && at + taken < text.size() &&
         IsContinuation(static_cast<unsigned char>(text[at + taken]))) {
    character = (character << 6) | (static_cast<unsigned char>(text[at + taken]) & 0x3Fu);
    ++taken;
  }
  if (taken < length) return {0, 0, taken};  // cut short
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
    return {0, 0, length};  // overlong, past Unicode, or a surrogate
  }
  return {character, length, 0};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::optional<CodePage> FindCodePage(std::string_view name) {
  for (const CodePageRow& row : kCodePages) {
    bool found = SameName(name, row.name);
    for (const std::string_view alias : row.aliases) {
      found = found || (!alias.empty() && SameName(name, alias));
    }
    if (found) return CodePage{row.name, row.table};
  }
  return std::nullopt;
}

std::vector<std::string_view> CodePageNames() {
  std::vector<std::string_view> names;
  for (const CodePageRow& row : kCodePages) names.push_back(row.name);
  return names;
}

CodePageConversion ToCodePage(std::string_view utf8, const CodePage& page) {
  std::string bytes;
  bytes.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const Decoded decoded = DecodeAt(utf8, at);
    if (decoded.length == 0) {
      return Unconvertible{Unconvertibility::kInvalidUtf8, at, decoded.badLength, 0};
    }
    const char32_t c = decoded.character;
    if (IsCombiningMark(c)) {
      return Unconvertible{Unconvertibility::kCombiningMark, at, decoded.length, c};
    }
    // A table holds each character at most once, so the first byte that
    // stands for it is the only one.
    std::size_t byte = 0;
    while (byte < 256 && (c > 0xFFFF || (*page.table)[byte] != static_cast<char16_t>(c))) ++byte;
    if (byte == 256 || c == kNoCharacter) {
      return Unconvertible{Unconvertibility::kNotInCodePage, at, decoded.length, c};
    }
    bytes += static_cast<char>(static_cast<unsigned char>(byte));
    at += decoded.length;
  }
  return bytes;
}

std::string FromCodePage(std::string_view bytes, const CodePage& page) {
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (const char b : bytes) {
    const char16_t c = (*page.table)[static_cast<unsigned char>(b)];
    AppendUtf8(utf8, c == kNoCharacter ? char32_t{0xFFFD} : char32_t{c});
  }
  return utf8;
}

std::string CharacterNumber(char32_t character) {
  char number[16];
  std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(character));
  return number;
}

std::string Utf8(char32_t character) {
  std::string utf8;
  AppendUtf8(utf8, character);
  return utf8;
}

}  // namespace velmorat
