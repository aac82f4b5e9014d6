/*
 * Checks how one transmission, without its closing CR, is taken apart into a command and its
 * fields. DecodeTransmission first tests the envelope: ETX, length pair and checksum pair. When
 * that holds it reads the body, which ends up in a variant as a text line, a closing or an
 * article; a refused frame keeps an empty variant and a reason in problem. Fields travel last
 * character first, so the bodies below read backwards. Golden frames are written out as bytes,
 * while Framed wraps other bodies in a valid envelope so that a fault in the body itself is
 * reached.
 */
#include "tools/sim/frame_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/register_bytes.h"

namespace velmorat::sim {
namespace {

using ::testing::HasSubstr;

// Frames written out byte by byte, as they appear on the wire.
const std::string kEmptyFrame = "\x35\x30\x35\x30\x03";
using velmorat::testing::kArticleFrame;
using velmorat::testing::kPaidClosingFrame;
using velmorat::testing::kTextLineFrame;

// Both pairs carry the low half first: 3A 30 is the length 0x0A, ten bytes, and 3F 30 the checksum
// 0x0F.
const std::string kPlainClosingFrame = "\x04\x31\x30\x30\x30\x3A\x30\x3F\x30\x03";
// The body alone, 77 bytes, without pairs and ETX. Read backwards, "331" is code 133, "52200000"
// price 225, "0005000000" quantity 5000 and "0501-" discount -1050. The command bytes stand in a
// literal of their own because a hex escape would swallow the digits after it.
const std::string kArticleBody = std::string("\x02\xBF") + "1000" + "331" + std::string(10, ' ') +
                                 "0000" + "22" + std::string(15, ' ') + "ALOC ACOC" + "52200000" +
                                 "0005000000" + "1" + "1" + "0" + "1" + "3" + "0501-";

// A frame around any body, built here from the wire rules so that bodies the
// driver never sends can be tried on the decoder.
std::string NibblePair(int n) {
  // Low half first, each half added to 0x30: 82 is 0x52 and gives "25", while 0x9E gives ">9", as
  // halves above 9 run on into the characters after '9'.
  return std::string{static_cast<char>(n % 16 + 0x30), static_cast<char>(n / 16 + 0x30)};
}

// The 5 counts the two pairs and ETX, so a body of 28 bytes states 33. The order matters: the
// checksum is the XOR of the body and the length pair, so that pair has to be in place before the
// loop, and ETX stays outside the sum. The cast to unsigned char keeps bytes from 0x80 up from
// being sign-extended, which would push the sum past one byte.
std::string Framed(const std::string& body) {
  auto frame = body + NibblePair(static_cast<int>(body.size()) + 5);
  unsigned sum = 0;
  for (const char c : frame) sum ^= static_cast<unsigned char>(c);
  return frame + NibblePair(static_cast<int>(sum)) + "\x03";
}

// The same article as kArticleBody with three parts left open. An empty selector leaves the byte
// out altogether, so the cash digits follow the command byte directly.
std::string ArticleBody(const std::string& selector, const std::string& groups,
                        const std::string& discount = "0501-") {
  return "\x02" + selector + "1000" + "331" + std::string(10, ' ') + "0000" + "22" +
         std::string(15, ' ') + "ALOC ACOC" + "52200000" + "0005000000" + groups + discount;
}

TEST(FrameDecoderTest, GoldenFramesPassEveryCheck) {
  struct Case {
    std::string name;
    std::string frame;
    std::size_t size;
    int checksum;
    Command command;
  };
  const std::vector<Case> cases = {
      {"empty", kEmptyFrame, 5, 0x05, Command::kEmpty},
      {"text line", kTextLineFrame, 33, 0xF9, Command::kTextLine},
      {"plain closing", kPlainClosingFrame, 10, 0x0F, Command::kClosing},
      {"paid closing", kPaidClosingFrame, 22, 0x9C, Command::kClosing},
      {"article", kArticleFrame, 82, 0x9E, Command::kArticle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the byte literals themselves: a slip in one of them stops here and is not taken for a
    // decoder fault.
    ASSERT_EQ(c.frame.size(), c.size);
    const auto decoded = DecodeTransmission(c.frame);
    EXPECT_TRUE(decoded.check.Passed());
    EXPECT_EQ(decoded.check.statedLength, static_cast<int>(c.size));
    EXPECT_EQ(decoded.check.statedChecksum, c.checksum);
    EXPECT_EQ(decoded.check.computedChecksum, c.checksum);
    EXPECT_EQ(decoded.command, c.command);
    EXPECT_EQ(decoded.problem, "");
    EXPECT_EQ(decoded.raw, c.frame);
  }
}

TEST(FrameDecoderTest, TextLineGivesCashAndMessage) {
  struct Case {
    std::string name;
    std::string frame;
    int cash;
    std::string message;
  };
  // A text body has 28 bytes: two for the command, four cash digits and 22 message characters.
  // Turned round, "4321" is 1234, and the blanks sent first become trailing ones, which are
  // dropped.
  const std::vector<Case> cases = {
      {"golden", kTextLineFrame, 1, "QUORVELANTIS"},
      {"cash ones digit first, blanks inside kept",
       Framed(std::string("\x02\xFE") + "4321" + std::string(14, ' ') + "YAD;DOOG"), 1234,
       "GOOD;DAY"},
      {"all blanks", Framed(std::string("\x02\xFE") + "2000" + std::string(22, ' ')), 2, ""},
      {"high bytes pass",
       Framed(std::string("\x02\xFE") + "1000" + std::string(20, ' ') + "\xE9\x80"), 1, "\x80\xE9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeTransmission(c.frame);
    // These two have to be ASSERTs: std::get below throws when the body is of another type.
    ASSERT_EQ(decoded.problem, "");
    ASSERT_EQ(decoded.command, Command::kTextLine);
    const auto& line = std::get<TextLine>(decoded.body);
    EXPECT_EQ(line.cash, c.cash);
    EXPECT_EQ(line.message, c.message);
  }
}

TEST(FrameDecoderTest, ClosingGivesPaymentSumAndDecimalPoint) {
  struct Case {
    std::string name;
    std::string frame;
    int cash;
    bool paymentPart;
    int pay;  // 0: no selector byte
    std::string sum;
    std::string dpHex;
    int dp;
  };
  // In the table pay 0 stands for no selector, which is not the same as no payment part: the third
  // row has a sum and a point field without one. Sums lose their leading zeros but keep a typed
  // point, so "5.21000000" reads 00000012.5 and gives "12.5". The point field is up to four hex
  // digits, and FFFF is taken as it stands.
  const std::vector<Case> cases = {
      {"no payment part", kPlainClosingFrame, 1, false, 0, "", "", 0},
      {"TL 2000 dp 3", kPaidClosingFrame, 1, true, 1, "2000", "3", 3},
      {"no selector byte", Framed(std::string("\x04") + "1000" + "0002000000" + "3"), 1, true, 0,
       "2000", "3", 3},
      {"PY3, decimals kept", Framed(std::string("\x04") + "7000\xDF" + "5.21000000" + "3"), 7, true,
       4, "12.5", "3", 3},
      {"zero sum, dp field 0", Framed(std::string("\x04") + "1000\xBF" + "0000000000" + "0"), 1,
       true, 2, "0", "0", 0},
      {"negative sum, dp FFFF", Framed(std::string("\x04") + "1000\xCF" + "5.-0000000" + "FFFF"), 1,
       true, 3, "-.5", "FFFF", 0xFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeTransmission(c.frame);
    ASSERT_EQ(decoded.problem, "");
    ASSERT_EQ(decoded.command, Command::kClosing);
    const auto& closing = std::get<Closing>(decoded.body);
    EXPECT_EQ(closing.cash, c.cash);
    EXPECT_EQ(closing.hasPaymentPart, c.paymentPart);
    EXPECT_EQ(closing.payment.has_value(), c.pay != 0);
    if (closing.payment) {
      EXPECT_EQ(closing.payment->pay, c.pay);
    }
    EXPECT_EQ(closing.sum, c.sum);
    EXPECT_EQ(closing.decimalPointHex, c.dpHex);
    EXPECT_EQ(closing.decimalPoint, c.dp);
  }
}

TEST(FrameDecoderTest, GoldenArticleGivesEveryField) {
  const auto decoded = DecodeTransmission(kArticleFrame);
  ASSERT_EQ(decoded.problem, "");
  const auto& article = std::get<Article>(decoded.body);
  ASSERT_TRUE(article.payment.has_value());
  EXPECT_EQ(article.payment->selector, 0xBF);
  EXPECT_EQ(article.payment->pay, 2);
  EXPECT_EQ(article.payment->mode, 1);
  EXPECT_EQ(PaymentName(article.payment->pay), "PY1");
  EXPECT_EQ(article.cash, 1);
  EXPECT_EQ(article.code, "133");
  EXPECT_EQ(article.department, 22);
  EXPECT_EQ(article.name, "COCA COLA");
  EXPECT_EQ(article.price, "225");
  EXPECT_EQ(article.quantity, "5000");
  // "11013" splits into tax group 1, stock group 1, the fixed "01" and point field 3.
  EXPECT_EQ(article.groupsField, "11013");
  ASSERT_EQ(article.groupReadings.size(), 1u);
  EXPECT_EQ(article.groupReadings[0].taxGroup, "1");
  EXPECT_EQ(article.groupReadings[0].stockGroup, "1");
  EXPECT_EQ(article.groupReadings[0].decimalPoint, "3");
  EXPECT_EQ(article.discount, "-1050");
}

TEST(FrameDecoderTest, ArticleVariants) {
  struct Case {
    std::string name;
    std::string body;
    std::optional<int> mode;  // nothing: no selector byte
    int pay;
    std::size_t readings;
    std::string discount;
  };
  // A discount field has room for five characters, so a sign can be lost: "05010" reads 01050 and
  // comes out as 1050 without its minus. "10101A" has one split, 10/1/A, but "1A1013" has two,
  // 1A/1/3 and 1/A1/3, and the decoder reports both without choosing.
  const std::vector<Case> cases = {
      {"mode 3 selector", ArticleBody("\x3F", "11013"), 3, 3, 1, "-1050"},
      {"mode 1 TL", ArticleBody("\xAF", "11013"), 1, 1, 1, "-1050"},
      {"no selector (pay 5)", ArticleBody("", "11013"), std::nullopt, 0, 1, "-1050"},
      {"discount entered as -10.5", ArticleBody("\xBF", "11013", "05010"), 1, 2, 1, "1050"},
      {"surcharge whose sign did not fit", ArticleBody("\xBF", "11013", "00001"), 1, 2, 1, "10000"},
      {"two-digit tax group, dp A", ArticleBody("\xBF", "10101A"), 1, 2, 1, "-1050"},
      {"ambiguous groups", ArticleBody("\xBF", "1A1013"), 1, 2, 2, "-1050"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeTransmission(Framed(c.body));
    ASSERT_EQ(decoded.problem, "");
    const auto& article = std::get<Article>(decoded.body);
    EXPECT_EQ(article.payment.has_value(), c.mode.has_value());
    if (article.payment) {
      EXPECT_EQ(article.payment->mode, *c.mode);
      EXPECT_EQ(article.payment->pay, c.pay);
    }
    EXPECT_EQ(article.cash, 1);
    EXPECT_EQ(article.code, "133");
    EXPECT_EQ(article.name, "COCA COLA");
    EXPECT_EQ(article.groupReadings.size(), c.readings);
    EXPECT_EQ(article.discount, c.discount);
  }
}

TEST(FrameDecoderTest, MalformedFramesAreRefusedWithTheReason) {
  auto badChecksum = kArticleFrame;
  // Index 80 is the high half of the checksum, the last byte before ETX; turning its '9' into '0'
  // makes 0x9E read as 0x0E.
  badChecksum[80] = '0';
  auto badLength = kTextLineFrame;
  // The length pair at 28 and 29 now says 0x22, which is 34. Going from '1' to '2' flips the two
  // lowest bits of the XOR, so 0xF9 becomes 0xFA and its low half is written as 3A. That leaves
  // the length as the one thing wrong.
  badLength[28] = '2';  // "22" where "12" belongs; the checksum follows it
  badLength[30] = '\x3A';
  auto noEtx = kPaidClosingFrame;
  noEtx.back() = '\x04';
  // Cut first and framed afterwards, so length and checksum fit the short body and the refusal
  // comes from reading the fields. The text line stops after 14 of its 22 message characters, the
  // article after three of the eight price digits.
  const auto truncatedText = Framed(kTextLineFrame.substr(0, 20));
  const auto truncatedArticle = Framed(kArticleBody.substr(0, 52));
  struct Case {
    std::string name;
    std::string frame;
    std::string reason;
    bool checksFail;  // refused before the body is looked at
  };
  // Where several checks fail, one reason is told: the second row spoils the length without
  // mending the checksum, and the length is what gets named. The offsets in the replace calls
  // count from the command byte with a selector present: the "0000" behind the code starts at 19,
  // and the price at 49.
  const std::vector<Case> cases = {
      {"bad checksum", badChecksum, "checksum pair says 0x0E, bytes give 0x9E", true},
      {"bad length", Framed(kArticleBody).substr(0, 77) + "35>9\x03", "length pair says 83", true},
      {"bad length, checksum matching it", badLength, "length pair says 34, frame has 33", true},
      {"missing ETX", noEtx, "no ETX", true},
      {"cut off after the body", kArticleBody, "length pair", true},
      {"too short", "\x30\x03", "too short for a frame (2 bytes)", true},
      {"nothing before the CR", "", "too short for a frame (0 bytes)", true},
      {"truncated text line", truncatedText, "body ends inside the message", false},
      {"truncated article", truncatedArticle, "body ends inside the price", false},
      {"text line too long", Framed(kTextLineFrame.substr(0, 28) + "X"), "longer than 28", false},
      {"unknown command byte",
       Framed("\x07"
              "1000"),
       "unknown command byte 0x07", false},
      {"no payment selector nor digit", Framed(ArticleBody("\x5F", "11013")), "byte 0x5F", false},
      {"cash number not digits", Framed(std::string("\x04") + "1A00"), "cash number \"1A00\"",
       false},
      {"no 0000 after the code", Framed(ArticleBody("\xBF", "11013").replace(19, 4, "0100")),
       "\"0100\", not \"0000\"", false},
      {"price not an amount", Framed(ArticleBody("\xBF", "11013").replace(50, 1, "x")),
       "price field \"5x200000\" is not an amount", false},
      {"groups without 01", Framed(ArticleBody("\xBF", "11023")), "groups \"11023\"", false},
      {"closing dp not hex", Framed(std::string("\x04") + "1000\xAF" + "0002000000" + "g"),
       "decimal-point field", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeTransmission(c.frame);
    EXPECT_FALSE(decoded.ChecksOut());
    EXPECT_THAT(decoded.problem, HasSubstr(c.reason));
    EXPECT_EQ(decoded.check.Passed(), !c.checksFail);
    // A refused frame leaves no half-filled body behind, even when the fault lies in a late field
    // such as the groups.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decoded.body));
  }
}

TEST(FrameDecoderTest, AmountFieldReading) {
  struct Case {
    std::string field;
    std::optional<std::string> amount;
  };
  // Each field is judged after turning it round. "8765." becomes .5678 and passes, but ".1000"
  // becomes 0001. with no digit behind the point, and "-1000" ends in its sign. "0000-" is a minus
  // with nothing but zeros, which is no amount either, while plain zeros give "0".
  const std::vector<Case> cases = {
      {"0002000000", "2000"},  {"05010", "1050"},       {"0501-", "-1050"},
      {"52200000", "225"},     {"5.21000000", "12.5"},  {"00001", "10000"},
      {"0000000000", "0"},     {"5.00000000", ".5"},    {"5.-0000000", "-.5"},
      {"8765.", ".5678"},      {"-1000", std::nullopt}, {"0000-", std::nullopt},
      {"1.2.0", std::nullopt}, {".1000", std::nullopt}, {"0 000", std::nullopt},
      {"A0000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(DecodeAmountField(c.field), c.amount);
  }
}

TEST(FrameDecoderTest, GroupReadings) {
  struct Case {
    std::string field;
    std::vector<std::string> readings;  // "tax/stock/dp"
  };
  // Each part has one to four upper-case hex digits. The long row fills all three parts, and one F
  // more leaves no valid split. "1101" has nothing behind its "01", and "1b013" fails on the
  // lower-case digit.
  const std::vector<Case> cases = {
      {"11013", {"1/1/3"}},
      {"10011", {"1/0/1"}},
      // A hex group has no leading zero, so "10" cannot split as "1" "0".
      {"101013", {"10/1/3"}},
      {"FFFFFFFF01FFFF", {"FFFF/FFFF/FFFF"}},
      {"1A1013", {"1A/1/3", "1/A1/3"}},
      {"11023", {}},
      {"1101", {}},
      {"1b013", {}},
      {"FFFFFFFF01FFFFF", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::vector<std::string> readings;
    for (const auto& r : ReadGroups(c.field)) {
      readings.push_back(r.taxGroup + "/" + r.stockGroup + "/" + r.decimalPoint);
    }
    // The order of the readings is left open on purpose; what counts is that none is missing and
    // none is extra.
    EXPECT_THAT(readings, ::testing::UnorderedElementsAreArray(c.readings));
  }
}

}  // namespace
}  // namespace velmorat::sim
