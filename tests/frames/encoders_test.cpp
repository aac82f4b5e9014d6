/*
 * Checks the building blocks of a register frame, from single fields up to the finished frame.
 * Numbers become reversed digits or nibble pairs, and BuildFrame appends the length pair, the
 * checksum pair and a closing 03 to the body. The length has to come before the checksum, which
 * covers it.
 */
#include "frames/encoders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmorat {
namespace {

TEST(ReverseText, ReversesBytesAndKeepsTheEmptyText) {
  EXPECT_EQ(ReverseText(""), "");
  EXPECT_EQ(ReverseText("A"), "A");
  // The explicit length of 4 keeps the zero byte, which would otherwise end the string early.
  EXPECT_EQ(ReverseText(std::string("AB\x80\x00", 4)), std::string("\x00\x80"
                                                                   "BA",
                                                                   4));
}

TEST(NibblePair, LowNibbleFirstWithTruncatingDivision) {
  struct Case {
    int n;
    std::string pair;
  };
  // Each character is '0' plus a remainder or quotient by 16, and the quotient is not masked: 300
  // gives 12 and 18, so <B. For -1 they are -1 and 0, so /0, where shifting and masking would
  // differ.
  const std::vector<Case> cases = {
      {0, "00"},   {5, "50"},   {33, "12"}, {82, "25"},  {255, "??"},
      {256, "0@"}, {300, "<B"}, {-1, "/0"}, {-17, "//"},
  };
  for (const auto& c : cases) EXPECT_EQ(NibblePair(c.n), c.pair) << c.n;
}

TEST(XorSum, IsTheExclusiveOrOfAllBytes) {
  EXPECT_EQ(XorSum(""), 0);
  EXPECT_EQ(XorSum("50"), 0x05);
  EXPECT_EQ(XorSum("\xFF\x0F"), 0xF0);
}

TEST(CountField, DigitsOnesFirstPaddedToTheWidth) {
  struct Case {
    int n;
    std::string field;
  };
  // The sign is dropped and the leading digits are kept: -32768 leaves 3276, reversed to 6723.
  const std::vector<Case> cases = {
      {1, "1000"}, {0, "0000"}, {12345, "4321"}, {-5, "5000"}, {9999, "9999"}, {-32768, "6723"},
  };
  for (const auto& c : cases) EXPECT_EQ(CountField(c.n, 4), c.field) << c.n;
}

TEST(BuildFrame, EmptyBodyGivesTheFiveByteFrame) {
  EXPECT_EQ(BuildFrame(""), std::string("5050\x03"));
}

TEST(BuildFrame, LengthCountsTheWholeFrameAndChecksumCoversBodyAndLength) {
  const std::string body =
      "\x04"
      "1000";
  const std::string frame = BuildFrame(body);
  // Five body bytes plus five make 10, sent as :0; the XOR of body and length is 0F, sent as ?0.
  EXPECT_EQ(frame, std::string("\x04"
                               "1000"
                               ":0?0\x03"));
}

TEST(FormatInteger, OneSignCharacterThenTheDigits) {
  struct Case {
    int n;
    Text text;
  };
  const std::vector<Case> cases = {
      {0, " 0"},  {7, " 7"},  {24, " 24"},  {100, " 100"},      {32767, " 32767"},
      {-1, "-1"}, {-5, "-5"}, {-10, "-10"}, {-32768, "-32768"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatInteger(c.n), c.text) << c.n;
}

TEST(FormatHex, UpperCaseDigitsWithoutLeadingZeros) {
  struct Case {
    std::uint32_t v;
    Text text;
  };
  // The 16-bit casts keep negative values to four digits; -1 widened directly would give FFFFFFFF.
  const std::vector<Case> cases = {
      {0, "0"},
      {10, "A"},
      {15, "F"},
      {16, "10"},
      {255, "FF"},
      {256, "100"},
      {65535, "FFFF"},
      {static_cast<std::uint16_t>(-32767), "8001"},
      {static_cast<std::uint16_t>(-1), "FFFF"},
      {0x80000000u, "80000000"},
      {0xFFFFFFFFu, "FFFFFFFF"},
      {0xABCDEF01u, "ABCDEF01"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatHex(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace velmorat
