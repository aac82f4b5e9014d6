#include "base/json_writer.h"

#include <cmath>
#include <cstdio>

namespace velmorat {

namespace {

void AddKey(JsonObject& object, std::string_view key) {
  if (object.text.size() > 1) object.text += ',';
  object.text += JsonQuoted(key, false);
  object.text += ':';
}

void AddEscapedByte(std::string& out, unsigned char byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
  out += escaped;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07u;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    if (overlong || surrogate || point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::string JsonQuoted(std::string_view bytes, bool escapeHighBytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || (byte >= 0x80 && escapeHighBytes)) {
      AddEscapedByte(out, byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

void AddText(JsonObject& object, std::string_view key, std::optional<std::string_view> value) {
  AddKey(object, key);
  if (!value) {
    object.text += "null";
    return;
  }
  if (!IsValidUtf8(*value)) object.bytesEscaped = true;
  object.text += JsonQuoted(*value, object.bytesEscaped);
}

void AddInteger(JsonObject& object, std::string_view key, std::optional<std::int64_t> value) {
  AddKey(object, key);
  object.text += value ? std::to_string(*value) : "null";
}

void AddNumber(JsonObject& object, std::string_view key, double value) {
  AddKey(object, key);
  // JSON has no infinity and no NaN: a clock that gave one tells nothing,
  // and the member keeps its type.
  if (!std::isfinite(value)) value = 0;
  char number[32];
  std::snprintf(number, sizeof number, "%.6f", value);
  object.text += number;
}

void AddBoolean(JsonObject& object, std::string_view key, bool value) {
  AddKey(object, key);
  object.text += value ? "true" : "false";
}

std::string Finished(const JsonObject& object) { return object.text + "}"; }

}  // namespace velmorat
