#include "tools/sim/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/register_bytes.h"

namespace velmorat::sim {
namespace {

using ::testing::HasSubstr;

using velmorat::testing::kArticleFrame;
using velmorat::testing::kPaidClosingFrame;
using velmorat::testing::kTextLineFrame;
const Answer kEsc{velmorat::testing::kEsc, 0};

TEST(ReportTest, JournalLines) {
  auto badChecksum = kArticleFrame;
  badChecksum[80] = '0';
  struct Case {
    std::string name;
    std::string frame;
    Answer answer;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"article", kArticleFrame, kEsc,
       "#7 article cash 1 code \"133\" dep 22 \"COCA COLA\" qty 5.000 price 2.25 tax 1 "
       "stock 1 surcharge 10.50 pay PY1, qty x price 11.25 -> ESC"},
      {"closing", kPaidClosingFrame, Answer{0x1B, 250},
       "#7 closing cash 1 pay TL sum 20.00 -> ESC after 250 ms"},
      {"text line", kTextLineFrame, kEsc, "#7 text cash 1 \"QUORVELANTIS\" -> ESC"},
      {"empty", "5050\x03", Answer{0x15, 0}, "#7 empty command -> NAK"},
      {"malformed", badChecksum, Answer{std::nullopt, 0},
       "#7 malformed: checksum pair says 0x0E, bytes give 0x9E -> silent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JournalLine(7, DecodeTransmission(c.frame), c.answer, std::nullopt, false), c.line);
  }
}

TEST(ReportTest, JournalShowsAmbiguousGroupsAndUnprintableBytes) {
  auto body = kArticleFrame.substr(0, 77).replace(67, 5, "1A1013");
  body[48] = '\x7F';         // the name's first character, sent last
  auto frame = body + "35";  // 83 bytes
  unsigned sum = 0;
  for (const char c : frame) sum ^= static_cast<unsigned char>(c);
  frame +=
      std::string{static_cast<char>(sum % 16 + 0x30), static_cast<char>(sum / 16 + 0x30), '\x03'};

  const auto line = JournalLine(1, DecodeTransmission(frame), kEsc, std::nullopt, false);
  EXPECT_THAT(line, HasSubstr("\"\\x7FOCA COLA\""));
  // Every reading has the same decimal point, so the price still has its point.
  EXPECT_THAT(line, HasSubstr("price 2.25 groups ambiguous \"1A1013\": "
                              "tax 1 stock A1 dp 3 | tax 1A stock 1 dp 3 surcharge"));
}

// The reason for refusing a frame quotes the field, but never passes the
// line's control bytes on to a terminal or a log.
TEST(ReportTest, RefusalReasonsShowControlBytesEscaped) {
  const std::string frame(
      "\x04\x31\x01\x01\x30\xDF\x35\x2E\x32\x31\x30\x30\x30\x30\x30\x30\x33"
      "\x36\x31\x36\x3F\x03",
      22);
  const auto decoded = DecodeTransmission(frame);
  EXPECT_EQ(JournalLine(1, decoded, kEsc, std::nullopt, false),
            "#1 malformed closing: cash number \"1\\x01\\x010\" is not a decimal number -> ESC");
  EXPECT_THAT(JsonLine(1, decoded, kEsc, std::nullopt),
              HasSubstr("\"problem\":\"cash number \\\"1\\\\x01\\\\x010\\\" is not"));
}

TEST(ReportTest, JournalWithHexAppendsTheRawBytes) {
  EXPECT_EQ(JournalLine(2, DecodeTransmission("5050\x03"), kEsc, std::nullopt, true),
            "#2 empty command -> ESC | 35 30 35 30 03");
}

TEST(ReportTest, JsonLineOfAClosing) {
  AmountSum receipt;
  receipt.Include(ExactDecimal{false, "1295", 2}, 2);
  EXPECT_EQ(JsonLine(3, DecodeTransmission(kPaidClosingFrame), kEsc, receipt),
            "{\"n\":3,\"raw\":\"0431303030AF303030323030303030303336313C3903\",\"bytes\":22,"
            "\"etx\":true,\"length\":{\"stated\":22,\"ok\":true},"
            "\"checksum\":{\"stated\":156,\"computed\":156,\"ok\":true},\"ok\":true,"
            "\"problem\":null,\"command\":\"closing\",\"fields\":{\"cash\":1,\"payment_part\":true,"
            "\"selector\":\"AF\",\"pay\":1,\"pay_name\":\"TL\",\"sum\":\"2000\",\"dp\":3,"
            "\"dp_hex\":\"3\",\"amounts\":{\"sum\":\"20.00\"}},\"answer\":\"ESC\",\"delay_ms\":0,"
            "\"receipt\":{\"accepted_lines\":1,\"qty_x_price\":\"12.95\",\"unknown\":0}}");
}

TEST(ReportTest, JsonLineOfTheArticleAndOfARefusedFrame) {
  const auto article = JsonLine(1, DecodeTransmission(kArticleFrame), kEsc, std::nullopt);
  EXPECT_THAT(article,
              HasSubstr("\"fields\":{\"mode\":1,\"selector\":\"BF\",\"pay\":2,\"pay_name\":\"PY1\","
                        "\"cash\":1,\"code\":\"133\",\"dep\":22,\"name\":\"COCA COLA\","
                        "\"price\":\"225\",\"qty\":\"5000\",\"groups\":\"11013\",\"tax_group\":1,"
                        "\"stock_group\":1,\"dp\":3,\"ambiguous\":false,"
                        "\"readings\":[[\"1\",\"1\",\"3\"]],\"discount\":\"-1050\","
                        "\"amounts\":{\"qty\":\"5.000\",\"price\":\"2.25\",\"discount\":\"-10.50\","
                        "\"qty_x_price\":\"11.25\"}}"));

  const auto refused = JsonLine(2, DecodeTransmission("\x02\x03"), Answer{0x15, 0}, std::nullopt);
  EXPECT_EQ(refused,
            "{\"n\":2,\"raw\":\"0203\",\"bytes\":2,\"etx\":false,\"length\":{\"stated\":null,"
            "\"ok\":false},\"checksum\":{\"stated\":null,\"computed\":null,\"ok\":false},"
            "\"ok\":false,\"problem\":\"too short for a frame (2 bytes)\",\"command\":null,"
            "\"fields\":null,\"answer\":\"NAK\",\"delay_ms\":0,\"receipt\":null}");
}

TEST(ReportTest, JsonStringEscapesEveryByteThatIsNotPrintable) {
  EXPECT_EQ(JsonString(std::string("a\"b\\c\x01\x7F\xE9", 8)),
            "\"a\\\"b\\\\c\\u0001\\u007f\\u00e9\"");
  EXPECT_EQ(JsonServingLine("/dev/pts/3", ""), "{\"serving\":\"/dev/pts/3\",\"link\":null}");
}

}  // namespace
}  // namespace velmorat::sim
