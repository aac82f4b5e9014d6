// The command tail in the register's code page: converted first, then
// every rule of the plan counts the register's bytes.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/plan.h"
#include "frames/encoders.h"
#include "tests/support/hex_text.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

// Plans command tails written in UTF-8 under a chosen code page and checks the frames or refusals
// that come out. In makes a choice from a page's name, and FrameOf turns the planned frame into
// hex text, so that a test can set it beside a frame built from hand-written code page bytes. The
// tests go from a text line through an article and the length limit to the refusals, and end with
// ChooseCodePage, which picks the page from the option or the variable.
CodePageChoice In(std::string_view name) { return {FindCodePage(name), {}}; }

// Reverses bytes, which is the same as reversing characters only in a one-byte code page; a UTF-8
// sequence would come out broken.
std::string Reversed(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

std::string FrameOf(const std::string& tail, const CodePageChoice& choice) {
  const CommandPlan plan = PlanCommand(tail, choice);
  const auto* transmission = std::get_if<Transmission>(&plan);
  // This text is no hex, so a plan without a frame shows up as a mismatch against a built one.
  if (transmission == nullptr) return "no transmission";
  return testing::HexText(transmission->frame);
}

TEST(PlanInCodePage, ATextLineIsCutAtTheRegistersTwentyTwoCharactersAndReversedByThem) {
  // 24 characters, 33 bytes of UTF-8: the register takes the first 22,
  // with only "a" to "z" upper-cased.
  const std::string cp852 = "ZA\xBE\xA2\x88\x86 G\xA9\x98L\xA5 JA\xAB\xE4 \xBE\xA2\x88W";
  // The last two letters, "ąę", fall to the cut, and the reversal then starts at the "W".
  EXPECT_EQ(FrameOf("2;2;1;Zażółć gęślą jaźń żółwąę", In("CP852")),
            testing::HexText(BuildFrame("\x02\xFE"
                                        "1000" +
                                        Reversed(cp852))));
  // Five bytes, the written trailing space among them, and 17 spaces of padding make up the 22.
  const std::string cp1250 = "\xAF\xD3\xA3W ";
  EXPECT_EQ(FrameOf("2;2;1;ŻÓŁW ", In("windows-1250")),
            testing::HexText(BuildFrame("\x02\xFE"
                                        "1000" +
                                        std::string(17, ' ') + Reversed(cp1250))));
}

TEST(PlanInCodePage, EveryFieldOfAnArticleIsConvertedItsCodeIncluded) {
  const CommandPlan plan = PlanCommand("1;2;1;12Ż;22;Piwo żywe;5;2.25;0;3;1;1;2", In("CP1250"));
  const auto* transmission = std::get_if<Transmission>(&plan);
  ASSERT_NE(transmission, nullptr);
  const auto& article = std::get<CheckedArticle>(transmission->command.command);
  // The code stands at the right of 13 places, 10 spaces and 3 bytes; the name has 24, 9 bytes and
  // 15 spaces. BF in the name shows that "ż" keeps its lower case.
  EXPECT_EQ(article.code, std::string(10, ' ') + "12\xAF");
  EXPECT_EQ(article.name, "PIWO \xBFYWE" + std::string(15, ' '));
  // The same command spelled in the page's own bytes and planned with no page must give the same
  // frame.
  EXPECT_EQ(testing::HexText(transmission->frame),
            FrameOf("1;2;1;12\xAF;22;PIWO \xBFYWE;5;2.25;0;3;1;1;2", CodePageChoice{}));
}

TEST(PlanInCodePage, TheTailLimitCountsTheRegistersBytes) {
  // 120 "ż": 246 bytes as written, 126 in the code page.
  std::string written = "2;2;1;";
  for (int i = 0; i < 120; ++i) written += "ż";
  // Six bytes of leading fields and 120 letters make 126, which is still sent; the "x" added below
  // makes 127.
  EXPECT_NE(FrameOf(written, In("CP852")), "no transmission");
  const CommandPlan tooLong = PlanCommand(written + "x", In("CP852"));
  ASSERT_TRUE(std::holds_alternative<Refusal>(tooLong));
  EXPECT_EQ(std::get<Refusal>(tooLong).reason,
            "the command line has 127 bytes, more than the 126 the register takes");
}

TEST(PlanInCodePage, ACharacterTheRegisterCannotPrintRefusesTheCommandNamingItsField) {
  struct Case {
    std::string tail;
    std::string page;
    Refusal refusal;
  };
  // A refusal quotes the field as written, before conversion, and counts the written bytes from 1:
  // after "0;2;1;1;20" the C0 is byte 11. C0 AF is an overlong form and ED A0 80 a surrogate, both
  // forbidden in UTF-8.
  const std::vector<Case> cases = {
      {"1;2;1;133;22;Cola 5€;5;2.25;0;3;1;1;2",
       "CP852",
       {"name", "Cola 5€", "holds U+20AC \"€\", which code page CP852 does not hold"}},
      {"1;2;1;133;22;Cola;5;2.25;0;3;1;1;2;Ж",
       "CP1250",
       {"field 14", "Ж", "holds U+0416 \"Ж\", which code page CP1250 does not hold"}},
      {"  2;2;1;Gruß; ok €",
       "ISO-8859-1",
       {"message", "Gruß; ok €", "holds U+20AC \"€\", which code page ISO-8859-1 does not hold"}},
      {"2;2;1;z\xCC\x87olw",
       "CP852",
       {"message", "z\xCC\x87olw",
        "holds the combining mark U+0307: write the letter with its mark as one character"}},
      {"0;2;1;1;20\xC0\xAF;3",
       "CP852",
       {"sum", "20\xC0\xAF",
        "holds bytes that are not UTF-8 (C0 AF at byte 11 of the command tail)"}},
      {"1;2;1;\xED\xA0\x80;22;x;1;1;0;3;1;1;2",
       "CP852",
       {"cod", "\xED\xA0\x80",
        "holds bytes that are not UTF-8 (ED A0 80 at byte 7 of the command tail)"}},
      {"2;2;1;ab\xC5",
       "CP852",
       {"message", "ab\xC5", "holds bytes that are not UTF-8 (C5 at byte 9 of the command tail)"}},
      {"x€;2;1;",
       "CP852",
       {"field 1", "x€", "holds U+20AC \"€\", which code page CP852 does not hold"}},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand(c.tail, In(c.page));
    ASSERT_TRUE(std::holds_alternative<Refusal>(plan)) << c.tail;
    EXPECT_EQ(std::get<Refusal>(plan), c.refusal) << c.tail;
  }
}

TEST(PlanInCodePage, TheOptionWinsAndAnUnknownVariableRefusesACommand) {
  EXPECT_EQ(ChooseCodePage("CP852", "CP1250").page->name, "CP852");
  // An option that is given settles the choice, even beside a variable that names no page.
  EXPECT_EQ(ChooseCodePage("CP852", "NOPE").page->name, "CP852");
  EXPECT_EQ(ChooseCodePage(std::nullopt, "latin2").page->name, "ISO-8859-2");
  EXPECT_FALSE(ChooseCodePage(std::nullopt, "").page);
  const CodePageChoice unknown = ChooseCodePage(std::nullopt, "KOI8-R");
  EXPECT_FALSE(unknown.page);
  const CommandPlan plan = PlanCommand("2;2;1;Hello", unknown);
  ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
  EXPECT_EQ(
      std::get<Refusal>(plan),
      (Refusal{{}, {}, "VELMORAT_CHARSET names no code page this driver knows (\"KOI8-R\")"}));
  // A blank tail still brings the usage screen: the unknown page refuses just a command that was
  // given.
  EXPECT_TRUE(std::holds_alternative<ShowUsage>(PlanCommand("  ", unknown)));
  // No code page: the bytes pass as written, as they always did.
  EXPECT_EQ(FrameOf("2;2;1;\xC5\xBC", CodePageChoice{}),
            testing::HexText(BuildFrame("\x02\xFE"
                                        "1000" +
                                        std::string(20, ' ') + "\xBC\xC5")));
}

}  // namespace
}  // namespace velmorat
