/*
 * Covers the route from a code page's name to converted text: FindCodePage resolves the name, then
 * ToCodePage and FromCodePage translate between UTF-8 and that page's bytes. ToCodePage returns a
 * variant, either the whole converted string or an Unconvertible that describes where it stopped,
 * so each test checks which one it holds before reading it.
 */
#include "charset/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat {
namespace {

TEST(FindCodePage, KnowsTheNamesInAnyCaseAndTheirUsualSpellings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CP852", "CP852"},         {"cp852", "CP852"},
      {"IBM852", "CP852"},        {"cp1250", "CP1250"},
      {"Windows-1250", "CP1250"}, {"windows-1251", "CP1251"},
      {"WINDOWS-1252", "CP1252"}, {"iso-8859-2", "ISO-8859-2"},
      {"latin2", "ISO-8859-2"},   {"ISO8859-1", "ISO-8859-1"},
      {"Latin1", "ISO-8859-1"},   {"iso_8859-5", "ISO-8859-5"},
      {"cp437", "CP437"},         {"850", "CP850"},
      {"CP866", "CP866"},
  };
  for (const auto& [name, found] : cases) {
    const std::optional<CodePage> page = FindCodePage(name);
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(page->name, found);
  }
  // Near misses are refused as well as unknown pages: "CP85" and "latin" are only the start of a
  // known name, and "cp8522" has one digit too many.
  for (const std::string name : {"", "UTF-8", "CP85", "latin", "cp8522", "KOI8-R"}) {
    EXPECT_FALSE(FindCodePage(name)) << name;
  }
  // The rows above resolve to exactly these ten pages, so a page added to the tables needs a new
  // row and a new count.
  EXPECT_EQ(CodePageNames().size(), 10u);
}

TEST(ToCodePage, PolishLettersBecomeTheirBytes) {
  const std::string polish = "Zażółć gęślą jaźń";
  const CodePageConversion cp852 = ToCodePage(polish, *FindCodePage("CP852"));
  ASSERT_TRUE(std::holds_alternative<std::string>(cp852));
  EXPECT_EQ(std::get<std::string>(cp852), "Za\xBE\xA2\x88\x86 g\xA9\x98l\xA5 ja\xAB\xE4");
  const CodePageConversion cp1250 = ToCodePage(polish, *FindCodePage("CP1250"));
  ASSERT_TRUE(std::holds_alternative<std::string>(cp1250));
  EXPECT_EQ(std::get<std::string>(cp1250), "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1");
  // The same letter has a different byte in each page (ż is 0xBE in CP852, 0xBF in CP1250), so the
  // way back needs the page that was used going out.
  EXPECT_EQ(FromCodePage(std::get<std::string>(cp1250), *FindCodePage("CP1250")), polish);
}

TEST(ToCodePage, StopsAtWhatTheCodePageCannotTake) {
  struct Case {
    std::string text;
    std::string page;
    Unconvertible stop;
  };
  using enum Unconvertibility;
  // A stop holds the reason, the byte offset, the length in bytes and the character. In the first
  // row six bytes precede the euro sign, which takes three: 6, 3, 0x20AC. Malformed input has
  // character 0, and its length ends before the first byte that does not continue it, so
  // "\xE2\x82;" counts 2. A combining mark is reported by itself at offset 1, although CP852 has
  // the composed ż: nothing is composed on the way.
  const std::vector<Case> cases = {
      {"Cena 5\xE2\x82\xAC", "CP852", {kNotInCodePage, 6, 3, 0x20AC}},  // €
      {"\xD0\x96", "CP1250", {kNotInCodePage, 0, 2, 0x0416}},           // Ж
      {"\xF0\x9F\x98\x80", "CP1252", {kNotInCodePage, 0, 4, 0x1F600}},  // past the BMP
      {"z\xCC\x87", "CP852", {kCombiningMark, 1, 2, 0x0307}},           // z + dot above
      {"e\xCC\xA8", "ISO-8859-2", {kCombiningMark, 1, 2, 0x0328}},      // e + ogonek
      {"a\xC0\xAF", "CP852", {kInvalidUtf8, 1, 2, 0}},                  // overlong "/"
      {"\xE0\x80\xAF", "CP852", {kInvalidUtf8, 0, 3, 0}},               // overlong, three
      {"ab\xED\xA0\x80", "CP852", {kInvalidUtf8, 2, 3, 0}},             // a surrogate
      {"ab\xC5", "CP852", {kInvalidUtf8, 2, 1, 0}},                     // cut short at the end
      {"\xE2\x82;", "CP852", {kInvalidUtf8, 0, 2, 0}},                  // cut short
      {"x\x80y", "CP852", {kInvalidUtf8, 1, 1, 0}},                     // stray continuation
      {"\xF4\x90\x80\x80", "CP852", {kInvalidUtf8, 0, 4, 0}},           // past U+10FFFF
      {"\xFF", "CP1252", {kInvalidUtf8, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const CodePageConversion converted = ToCodePage(c.text, *FindCodePage(c.page));
    ASSERT_TRUE(std::holds_alternative<Unconvertible>(converted)) << c.text;
    EXPECT_EQ(std::get<Unconvertible>(converted), c.stop) << c.text;
  }
}

TEST(FromCodePage, AByteForNoCharacterReadsAsTheReplacement) {
  // CP1252 assigns no character to 0x81, so it reads as U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(FromCodePage("a\x81", *FindCodePage("CP1252")), "a\xEF\xBF\xBD");
  EXPECT_EQ(CharacterNumber(0x20AC), "U+20AC");
  EXPECT_EQ(CharacterNumber(0x1F600), "U+1F600");
  // 0x017C splits into 5 and the low six bits 0x3C, giving 0xC0 + 5 = 0xC5 and 0x80 + 0x3C = 0xBC.
  EXPECT_EQ(Utf8(0x017C), "\xC5\xBC");
}

}  // namespace
}  // namespace velmorat
