// Properties every frame must have, checked over many generated command
// lines, and the amounts the register reads back from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "app/plan.h"
#include "frames/encoders.h"

namespace velmorat {
namespace {

// Plans thousands of random command lines and takes the resulting frames apart again with decoding
// written here. Lines from LineGenerator that plan to no frame are skipped; for the others the
// length and XOR pairs are checked, and the body then goes to ExpectWellFormedBody. The second
// test starts from known amounts, writes them into commands and gets them back through ReadBack.
// Fixed seeds make a run repeatable with the same standard library.
class LineGenerator {
 public:
  explicit LineGenerator(std::uint32_t seed) : random_(seed) {}

  std::string Line() {
    static const std::vector<std::string> modes = {"0", "1", "2", "3", "7", "", "1.5", "-1"};
    std::string line =
        Pick(modes) + ";" + Pick({"1", "2"}) + ";" + std::to_string(Number(1, 20000)) + ";";
    const int fields = Number(0, 12);
    for (int i = 0; i < fields; ++i) {
      line += Field();
      // One field in ten gets no ";" and so runs into the next one, or leaves the line's last
      // field open.
      if (Number(0, 9) != 0) line += ";";
    }
    // A line over 126 bytes would be refused for its length before its fields were read.
    return line.substr(0, 126);
  }

  int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  std::string Pick(const std::vector<std::string>& choices) {
    return choices[static_cast<std::size_t>(Number(0, static_cast<int>(choices.size()) - 1))];
  }

  std::string Field() {
    switch (Number(0, 7)) {
      case 0:
        return "";
      case 1:
        return std::to_string(Number(-40000, 40000));
      case 2:
        return std::to_string(Number(0, 999999)) + "." + std::to_string(Number(0, 9999));
      case 3:
        return '-' + std::to_string(Number(0, 999)) + "." + std::to_string(Number(0, 99));
      case 4:
        return Pick({"1E3", "2.5D-1", "1E400", "&HFF", "5%", "ABC", " 1 3 3", "1E15"});
      case 5: {
        std::string text;
        // The range takes in ";" and "?": the first splits the field, the second turns the line
        // into a request for the usage screen.
        for (int n = Number(0, 30); n > 0; --n) text += static_cast<char>(Number(0x20, 0xFF));
        return text;
      }
      default:
        return std::to_string(Number(0, 99));
    }
  }

  std::mt19937 random_;
};

// The low digit comes first, and a digit is a byte from 0x30 up, so that 10 to 15 are ":" to "?".
// The pair ":0" gives 10 + 0 * 16 = 10.
int PairValue(char low, char high) {
  return (static_cast<unsigned char>(low) - 0x30) + (static_cast<unsigned char>(high) - 0x30) * 16;
}

bool IsAmountField(const std::string& field) {
  // Ones digit first; behind a "-" only the padding zeros may follow.
  static const std::regex amount("[0-9.]*(-0*)?");
  return std::regex_match(field, amount);
}

void ExpectWellFormedBody(const std::string& body, const std::string& line) {
  // Mode 7 sends a frame of just the five closing bytes, which leaves no body.
  if (body.empty()) return;
  static const std::regex hexTail("[0-9A-F]{1,4}[0-9A-F]{1,4}01[0-9A-F]{1,4}");
  static const std::regex hex("[0-9A-F]{1,4}");
  static const std::regex digits("[0-9]*");
  if (body[0] == '\x02' && body.size() > 1 && body[1] == '\xFE') {
    EXPECT_EQ(body.size(), 28u) << line;
    EXPECT_TRUE(std::regex_match(body.substr(2, 4), digits)) << line;
  } else if (body[0] == '\x04') {
    EXPECT_TRUE(std::regex_match(body.substr(1, 4), digits)) << line;
    if (body.size() == 5) return;
    // A selector byte such as 0xAF has F as its low half and moves the amount from 5 to 6; digits,
    // "." and "-" do not have it.
    const std::size_t start = (body[5] & 0x0F) == 0x0F && body[5] != '\x3F' ? 6 : 5;
    ASSERT_GE(body.size(), start + 11) << line;
    EXPECT_TRUE(IsAmountField(body.substr(start, 10))) << line;
    EXPECT_TRUE(std::regex_match(body.substr(start + 10), hex)) << line;
  } else {
    ASSERT_EQ(body[0], '\x02') << line;
    const std::size_t start = body.size() > 1 && (body[1] & 0x0F) == 0x0F ? 2 : 1;
    // The fields in order: cash number, code, zeros, department, name, price, quantity, groups
    // with dp, discount. Groups and dp vary in width, 5 being the least, so the discount is found
    // from the end of the body.
    ASSERT_GE(body.size(), start + 4 + 13 + 4 + 2 + 24 + 8 + 10 + 5 + 5) << line;
    EXPECT_TRUE(std::regex_match(body.substr(start, 4), digits)) << line;
    EXPECT_EQ(body.substr(start + 17, 4), "0000") << line;
    EXPECT_TRUE(std::regex_match(body.substr(start + 21, 2), digits)) << line;
    const std::size_t price = start + 47;
    EXPECT_TRUE(IsAmountField(body.substr(price, 8))) << line;
    EXPECT_TRUE(IsAmountField(body.substr(price + 8, 10))) << line;
    const std::string tail = body.substr(price + 18, body.size() - price - 18 - 5);
    EXPECT_TRUE(std::regex_match(tail, hexTail)) << line << " tail " << tail;
    EXPECT_TRUE(IsAmountField(body.substr(body.size() - 5))) << line;
  }
}

TEST(FrameProperties, EveryBuiltFrameChecksOut) {
  LineGenerator generator(20261230);
  int frames = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = generator.Line();
    const CommandPlan plan = PlanCommand(line);
    const auto* transmission = std::get_if<Transmission>(&plan);
    if (transmission == nullptr) continue;
    ++frames;
    const std::string& frame = transmission->frame;
    // Guards the unsigned n - 5 below, which would wrap on a shorter frame.
    ASSERT_GE(frame.size(), 5u) << line;
    const std::size_t n = frame.size();
    EXPECT_EQ(frame[n - 1], kEndOfText) << line;
    EXPECT_EQ(PairValue(frame[n - 5], frame[n - 4]), static_cast<int>(n)) << line;
    // The XOR covers the length pair too: in the frame "5050\x03" the length pair "50" means 5,
    // and 0x35 ^ 0x30 gives 5 again.
    EXPECT_EQ(PairValue(frame[n - 3], frame[n - 2]), XorSum(frame.substr(0, n - 3))) << line;
    ExpectWellFormedBody(frame.substr(0, n - 5), line);
  }
  // Without this the test would pass even if no line gave a frame.
  EXPECT_GT(frames, 5000);
}

// The amount the register reads back from its field, in the field's unit.
std::int64_t ReadBack(const std::string& field) {
  const std::string text(field.rbegin(), field.rend());
  // For -20 the field "02-0000000" turns into "0000000-20"; read in one go, it would stop at the
  // "-" and give 0.
  const std::size_t minus = text.find('-');
  if (minus == std::string::npos) return std::stoll(text);
  return -std::stoll(text.substr(minus + 1));
}

TEST(FrameProperties, TheRegisterReadsTheAmountsTheCallerWrote) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> cents(-99999999, 999999999);
  std::uniform_int_distribution<std::int64_t> thousandths(0, 9999999);
  for (int i = 0; i < 5000; ++i) {
    const std::int64_t sum = cents(random);
    // The sign is written apart because -5 / 100 is 0 and would lose it. Adding 100 keeps the
    // leading zero: 105 without its first digit is "05", so -5 becomes "-0.05".
    const std::string sumText = std::string(sum < 0 ? "-" : "") +
                                std::to_string(std::llabs(sum) / 100) + "." +
                                std::to_string(100 + std::llabs(sum) % 100).substr(1);
    const CommandPlan closing = PlanCommand("0;2;1;1;" + sumText + ";3");
    const auto* transmission = std::get_if<Transmission>(&closing);
    ASSERT_NE(transmission, nullptr) << sumText;
    EXPECT_EQ(ReadBack(transmission->frame.substr(6, 10)), sum) << sumText;

    // Kept below 10^8 so that it fits the price's eight places.
    const std::int64_t price = std::llabs(sum) % 100000000;
    const std::int64_t qty = thousandths(random);
    const std::string priceText =
        std::to_string(price / 100) + "." + std::to_string(100 + price % 100).substr(1);
    const std::string qtyText =
        std::to_string(qty / 1000) + "." + std::to_string(1000 + qty % 1000).substr(1);
    const CommandPlan article =
        PlanCommand("1;2;1;133;22;X;" + qtyText + ";" + priceText + ";0;3;1;1;1");
    const auto* articleFrame = std::get_if<Transmission>(&article);
    ASSERT_NE(articleFrame, nullptr) << priceText << " " << qtyText;
    // The start byte, the selector and the 47 places from cash number to name come before the
    // price.
    EXPECT_EQ(ReadBack(articleFrame->frame.substr(49, 8)), price) << priceText;
    EXPECT_EQ(ReadBack(articleFrame->frame.substr(57, 10)), qty) << qtyText;
  }
}

}  // namespace
}  // namespace velmorat
