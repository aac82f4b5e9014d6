// The line's bytes as the journal shows them: nothing that is not printable
// reaches a terminal or a log as itself.
#include "tools/sim/shown_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat::sim {
namespace {

TEST(ShownBytesTest, HexByteIsTwoUpperCaseDigits) {
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(HexByte(0x0D), "0D");
  EXPECT_EQ(HexByte(0xA7), "A7");
  EXPECT_EQ(HexByte(0xFF), "FF");
}

TEST(ShownBytesTest, QuotedBytesEscapeQuotesBackslashesAndWhatIsNotPrintable) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"COCA COLA ~", "\"COCA COLA ~\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {std::string("\x00\x1B\r\n", 4), "\"\\x00\\x1B\\x0D\\x0A\""},
      {"\x7F\x80\xFF", "\"\\x7F\\x80\\xFF\""},
      {"\x1F \x20", "\"\\x1F  \""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedBytes(c.bytes), c.shown) << c.shown;
}

}  // namespace
}  // namespace velmorat::sim
