// One JSON object on one line, put together key by key, for a program that
// reads what a run came to. Texts are bytes of no known character set: a
// text that is valid UTF-8 is written as it is (with JSON's escapes), and
// one that is not has every byte from 0x80 up written as \u00XX of its
// value, so that a reader gets the bytes back either way; the writer notes
// that it did so (JsonObject::bytesEscaped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmorat {

struct JsonObject {
  std::string text = "{";  // the members so far, without the closing brace
  // Texts go out byte by byte: set by the first text that is not UTF-8, for
  // every text after it, or beforehand by a caller whose reader reads every
  // text of the object back the same way.
  bool bytesEscaped = false;
};

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// `bytes` as a JSON string, quotes included: '"', '\\' and U+0000..U+001F
// escaped (the short forms where JSON has one, \u00XX otherwise) and, when
// `escapeHighBytes`, every byte from 0x80 up as \u00XX of its value.
std::string JsonQuoted(std::string_view bytes, bool escapeHighBytes);

// Members, in the order they are added; an absent value is written as null.
void AddText(JsonObject& object, std::string_view key, std::optional<std::string_view> value);
void AddInteger(JsonObject& object, std::string_view key, std::optional<std::int64_t> value);
void AddNumber(JsonObject& object, std::string_view key, double value);
void AddBoolean(JsonObject& object, std::string_view key, bool value);

// The object closed, without a line end.
std::string Finished(const JsonObject& object);

}  // namespace velmorat
