/*
 * Pins the JSON writer to exact output bytes: how a text is quoted, which bytes pass as UTF-8, and
 * how an object's members are laid out. The object tests fill a JsonObject through the Add calls
 * and compare what Finished returns. The parts meet in bytesEscaped, which turns on at the first
 * text that is not UTF-8 and changes how later texts are quoted.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velmorat {
namespace {

TEST(JsonQuoted, EscapesWhatJsonRequires) {
  struct Case {
    std::string bytes;
    std::string quoted;
  };
  // The control-byte row passes its length, 4, because a std::string made from the bare literal
  // would stop at the leading zero byte and come out empty.
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dev", "\"C:\\\\dev\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
      {"\x7f/", "\"\x7f/\""},  // DEL and the slash need no escape
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonQuoted(c.bytes, false), c.quoted);
    EXPECT_EQ(JsonQuoted(c.bytes, true), c.quoted) << "no byte from 0x80 up";
  }
}

TEST(JsonQuoted, WritesBytesFrom0x80UpAsTheirValuesWhenAsked) {
  // Without the flag even the lone 0xE9, which is not UTF-8, passes through unchanged: quoting
  // does not check its input.
  EXPECT_EQ(JsonQuoted("\xc3\xa9t\xe9", false), "\"\xc3\xa9t\xe9\"");
  EXPECT_EQ(JsonQuoted("\xc3\xa9t\xe9", true), "\"\\u00c3\\u00a9t\\u00e9\"");
  EXPECT_EQ(JsonQuoted("\xff\x80", true), "\"\\u00ff\\u0080\"");
}

TEST(IsValidUtf8, TakesWellFormedTextOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"ASCII only", true},
      {"\xc3\xa9", true},           // U+00E9
      {"\xe2\x82\xac", true},       // U+20AC
      {"\xf0\x9f\x98\x80", true},   // U+1F600
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xe9", false},              // Latin-1, alone
      {"\xc3", false},              // cut short
      {"\xc3(", false},             // no continuation
      {"\x80", false},              // a continuation alone
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xf0\x80\x80\xaf", false},  // overlong, four bytes
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xf5\x80\x80\x80", false},  // no such lead byte
  };
  for (const Case& c : cases) {
    // Escaping from 0x80 up keeps the failure message plain ASCII, even for the malformed rows.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << JsonQuoted(c.bytes, true);
  }
}

TEST(JsonObject, WritesMembersInOrderWithNullForAbsentValues) {
  JsonObject object;
  AddText(object, "outcome", std::string_view("accepted"));
  AddInteger(object, "status", 0);
  AddBoolean(object, "record", false);
  AddText(object, "reason", std::nullopt);
  AddInteger(object, "port", std::nullopt);
  AddNumber(object, "seconds", 0.25);
  AddBoolean(object, "yes", true);
  EXPECT_EQ(Finished(object),
            "{\"outcome\":\"accepted\",\"status\":0,\"record\":false,\"reason\":null,"
            "\"port\":null,\"seconds\":0.250000,\"yes\":true}");
  EXPECT_FALSE(object.bytesEscaped);
  EXPECT_EQ(Finished(JsonObject{}), "{}");
}

// A text that is not UTF-8 is written byte by byte, and so is every text
// after it; one before it keeps its characters.
TEST(JsonObject, NotesATextThatWentOutByteByByte) {
  JsonObject object;
  AddText(object, "valid", std::string_view("\xc3\xa9"));
  EXPECT_FALSE(object.bytesEscaped);
  AddText(object, "latin1", std::string_view("caf\xe9"));
  EXPECT_TRUE(object.bytesEscaped);
  AddText(object, "after", std::string_view("\xc3\xa9"));
  EXPECT_EQ(Finished(object),
            "{\"valid\":\"\xc3\xa9\",\"latin1\":\"caf\\u00e9\",\"after\":\"\\u00c3\\u00a9\"}");
}

TEST(JsonObject, KeepsANumberANumberWhateverTheClockGave) {
  JsonObject object;
  // JSON has no form for infinity, so it goes out as 0.000000 and the line stays parseable.
  AddNumber(object, "seconds", std::numeric_limits<double>::infinity());
  AddInteger(object, "status", -1);
  EXPECT_EQ(Finished(object), "{\"seconds\":0.000000,\"status\":-1}");
}

}  // namespace
}  // namespace velmorat
