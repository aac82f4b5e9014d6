// The driver's frames read back by the simulator's register. The two share
// no code, so a field that comes back other than the caller wrote it is a
// fault in one of them. The expectations here are worked out from the
// fields the test itself put on the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "app/plan.h"
#include "frontend/command_tail.h"
#include "tests/support/hex_text.h"
#include "tests/support/register_bytes.h"
#include "tools/sim/frame_decoder.h"
#include "tools/sim/transmission_splitter.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

// ---- What the register read, as one line of text -------------------------

std::string Quoted(const std::string& bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
      text += escape;
    }
  }
  return text + "\"";
}

const char* PayName(int pay) {
  static const char* const kNames[] = {"none", "TL", "PY1", "PY2", "PY3"};
  return pay >= 1 && pay <= 4 ? kNames[pay] : kNames[0];
}

std::string Selector(const std::optional<sim::Payment>& payment, bool article) {
  if (!payment) return " pay=none";
  std::string text = " pay="s + PayName(payment->pay);
  if (article) text += " mode=" + std::to_string(payment->mode);
  return text;
}

std::string Groups(const sim::Article& article) {
  std::string text = " groups=" + article.groupsField + " read";
  for (const auto& reading : article.groupReadings) {
    text += " " + reading.taxGroup + "/" + reading.stockGroup + "/" + reading.decimalPoint;
  }
  return text;
}

// The groups of an article are variable-width hex and may be read more than
// one way; they are checked on their own where a test generates them.
std::string Describe(const sim::Decoded& decoded, bool withGroups) {
  if (!decoded.check.Passed() || !decoded.ChecksOut()) return "refused: " + decoded.problem;
  if (decoded.command == sim::Command::kEmpty) return "empty";
  if (const auto* line = std::get_if<sim::TextLine>(&decoded.body)) {
    return "text cash=" + std::to_string(line->cash) + " message=" + Quoted(line->message);
  }
  if (const auto* closing = std::get_if<sim::Closing>(&decoded.body)) {
    std::string text = "closing cash=" + std::to_string(closing->cash);
    if (closing->hasPaymentPart) {
      text += Selector(closing->payment, false) + " sum=" + closing->sum +
              " dp=" + closing->decimalPointHex;
    }
    return text;
  }
  if (const auto* article = std::get_if<sim::Article>(&decoded.body)) {
    return "article" + Selector(article->payment, true) + " cash=" + std::to_string(article->cash) +
           " code=" + Quoted(article->code) + " dep=" + std::to_string(article->department) +
           " name=" + Quoted(article->name) + " price=" + article->price +
           " qty=" + article->quantity + " discount=" + article->discount +
           (withGroups ? Groups(*article) : "");
  }
  return "nothing";
}

// ---- The register's view of amounts and texts ------------------------------

// An amount in ten-thousandths as the register's field carries it: no "+",
// no "0" before the point, no trailing zeros behind it, "0" for nothing.
std::string RegisterAmount(std::int64_t count) {
  if (count == 0) return "0";
  const std::uint64_t magnitude =
      count < 0 ? static_cast<std::uint64_t>(-count) : static_cast<std::uint64_t>(count);
  std::string text = count < 0 ? "-" : "";
  if (magnitude / 10000 != 0) text += std::to_string(magnitude / 10000);
  if (auto fraction = magnitude % 10000; fraction != 0) {
    std::string digits = std::to_string(fraction + 10000).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

std::string WholeAmount(std::int64_t units) { return RegisterAmount(units * 10000); }

std::int64_t PowerOfTen(int k) {
  std::int64_t power = 1;
  for (int i = 0; i < k; ++i) power *= 10;
  return power;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A text field as the register prints it: cut to its width, padding gone.
std::string Printed(const std::string& field, std::size_t width) {
  auto text = Upper(field).substr(0, std::min(width, field.size()));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Hex(int value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(value) & 0xFFFFu);
  return digits;
}

// ---- Command lines from a seeded generator ------------------------------

// An amount as the caller writes it, and its value in ten-thousandths.
struct Amount {
  std::string text;
  std::int64_t count = 0;
};

struct GeneratedCase {
  std::string tail;  // the command tail, lower case and all
  int port = 0;
  std::string expected;                     // Describe() without groups
  std::optional<sim::GroupReading> groups;  // articles: tax, stock and dp as sent
};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool OneIn(int n) { return Between(1, n) == 1; }
  template <typename T>
  const T& Pick(const std::vector<T>& choices) {
    return choices[static_cast<std::size_t>(Between(0, static_cast<int>(choices.size()) - 1))];
  }

  std::string Digits(int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + Between(0, 9));
    return digits;
  }

  // Bytes a caller may put in a text: letters of both cases, blanks, marks,
  // control and high bytes; never "?" (the usage screen), CR or NUL (they
  // end the command line), and ";" only where it does not end the field.
  std::string TextBytes(int count, bool semicolons) {
    static const std::string kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789     .,-+*/&%!#@'\"\\";
    std::string text;
    for (int i = 0; i < count; ++i) {
      const int kind = Between(1, 20);
      if (kind == 1) {
        text += static_cast<char>(Between(0x80, 0xFF));
      } else if (kind == 2) {
        text += Pick<char>({'\x01', '\t', '\n', '\x1B', '\x15', '\x03', '\x7F'});
      } else if (kind == 3 && semicolons) {
        text += ';';
      } else {
        text += kPlain[static_cast<std::size_t>(Between(0, static_cast<int>(kPlain.size()) - 1))];
      }
    }
    return text;
  }

  // Up to `wholeDigits` digits before the point and up to four after it,
  // in the forms callers write: "-.5", "+3", "20.", "0.050", "007".
  Amount RandomAmount(int wholeDigits) {
    const std::string sign = Pick<std::string>({"", "", "", "-", "-", "+"});
    const std::string whole = Digits(Between(0, wholeDigits));
    const int places = Between(0, 4);
    const std::string fraction = Digits(places);
    std::string text = sign + whole;
    if (places > 0 || OneIn(8)) text += "." + fraction;
    if (whole.empty() && places == 0) text = sign + "0";
    std::int64_t count = (whole.empty() ? 0 : std::stoll(whole)) * 10000;
    if (places > 0) count += std::stoll(fraction) * PowerOfTen(4 - places);
    return Amount{text, sign == "-" ? -count : count};
  }

  // cashNo as written and as the register's four digits read it: the sign
  // dropped, a fifth digit cut off.
  std::pair<std::string, int> CashNo() {
    const int value = Pick<std::function<int()>>({
        [this] { return Between(1, 9); },
        [this] { return Between(10, 9999); },
        [this] { return Between(10000, 32767); },
        [this] { return -Between(1, 9999); },
    })();
    const auto digits = std::to_string(value < 0 ? -value : value);
    return {std::to_string(value), std::stoi(digits.substr(0, 4))};
  }

  int Port() { return Between(1, 2); }

 private:
  std::mt19937 random_;
};

std::string Leading(const std::string& mode, int port, const std::string& cash) {
  return mode + ";" + std::to_string(port) + ";" + cash + ";";
}

GeneratedCase TextLineCase(Generator& g) {
  const auto [cashText, cash] = g.CashNo();
  const int port = g.Port();
  const auto message = g.TextBytes(g.Between(0, 30), true);
  return {Leading("2", port, cashText) + message, port,
          "text cash=" + std::to_string(cash) + " message=" + Quoted(Printed(message, 22)),
          std::nullopt};
}

GeneratedCase ClosingCase(Generator& g) {
  const auto [cashText, cash] = g.CashNo();
  const int port = g.Port();
  const auto head = Leading("0", port, cashText);
  const auto noPayment = "closing cash=" + std::to_string(cash);
  switch (g.Between(1, 10)) {
    case 1:
      return {head, port, noPayment, std::nullopt};
    case 2:
      return {head + g.Pick<std::string>({"1", "2", "9"}), port, noPayment, std::nullopt};
    case 3:
      return {head + ";" + g.RandomAmount(4).text + ";3", port, noPayment, std::nullopt};
    default:
      break;
  }
  const int pay = g.Pick<int>({1, 2, 3, 4, 0, 9, 12});
  // The decimal-point field counts from 1; the amount goes in its places.
  std::optional<int> field;
  std::string text, sum;
  while (true) {
    const auto amount = g.RandomAmount(6);
    const bool emptySum = g.OneIn(10);
    field = g.OneIn(6) ? std::nullopt : std::optional<int>(g.Between(-1, 5));
    const int places = field ? *field - 1 : -1;
    const std::int64_t count = emptySum ? 0 : amount.count;
    sum = RegisterAmount(places >= 0 ? count * PowerOfTen(places) : count);
    if (sum.size() > 10) continue;
    text = std::to_string(pay) + ";" + (emptySum ? "" : amount.text);
    if (field) {
      text += ";" + std::to_string(*field);
    } else if (g.OneIn(2)) {
      text += ";";  // an empty decimal-point field at the end is not read
    }
    break;
  }
  return {head + text, port,
          noPayment + " pay=" + PayName(pay) + " sum=" + sum + " dp=" + Hex(field.value_or(1)),
          std::nullopt};
}

// The code as the register keeps it (its last 13 characters) must still be
// a number other than 0, or the driver ends without sending.
std::string ArticleCode(Generator& g) {
  while (true) {
    auto code = g.Digits(g.Between(1, 17));
    if (g.OneIn(4)) code += g.Pick<std::string>({"a", "xz", "\xE9", "b7"});
    const auto kept = code.size() > 13 ? code.substr(code.size() - 13) : code;
    const auto digitsEnd = kept.find_first_not_of("0123456789");
    if (kept.substr(0, digitsEnd).find_first_not_of('0') != std::string::npos) return code;
  }
}

GeneratedCase ArticleCase(Generator& g, int mode) {
  while (true) {
    const auto [cashText, cash] = g.CashNo();
    const int port = g.Port();
    const auto code = ArticleCode(g);
    const std::string dep = g.OneIn(8) ? "" : std::to_string(g.Between(0, 99));
    const auto name = g.TextBytes(g.Between(0, 28), false);
    const auto qty = g.OneIn(10) ? Amount{} : g.RandomAmount(6);
    const auto price = g.OneIn(10) ? Amount{} : g.RandomAmount(5);
    const auto rabat = g.OneIn(10) ? Amount{} : g.RandomAmount(2);
    const auto dp = g.Pick<std::string>({"", "0", "1", "2", "3", "3", "4", "-1"});
    const auto sg = g.Pick<std::string>({"", "0", "1", "7", "15", "16", "255", "4095", "-1"});
    const auto tg = g.Pick<std::string>({"", "0", "1", "2", "9", "10", "15", "99", "-1"});
    // pay: a last field of its own, empty, or missing, when it is read from
    // the start of the line, that is from the mode.
    const auto payField = g.Pick<std::string>({"1", "2", "3", "4", "0", "", "5", "12", "missing"});

    const int dpValue = dp.empty() || dp == "0" ? 1 : std::stoi(dp);
    const int places = std::max(dpValue - 1, 0);
    const int payValue = payField == "missing" ? mode : payField.empty() ? 1 : std::stoi(payField);
    const int pay = payValue == 0 ? 1 : payValue;
    const auto qtyText = WholeAmount(qty.count / 10);
    const auto priceText = WholeAmount(price.count * PowerOfTen(places) / 10000);
    const auto discountText = WholeAmount(-(rabat.count / 100));
    if (qtyText.size() > 10 || priceText.size() > 8 || discountText.size() > 5) continue;

    auto tail = Leading(std::to_string(mode), port, cashText) + code + ";" + dep + ";" + name +
                ";" + qty.text + ";" + price.text + ";" + rabat.text + ";" + dp + ";" + sg + ";" +
                tg;
    if (payField != "missing") tail += ";" + payField;
    if (tail.size() > static_cast<std::size_t>(kMaxCommandTail)) continue;

    const std::string selector = pay >= 1 && pay <= 4
                                     ? " pay="s + PayName(pay) + " mode=" + std::to_string(mode)
                                     : " pay=none";
    const auto kept = code.size() > 13 ? code.substr(code.size() - 13) : code;
    return {tail, port,
            "article" + selector + " cash=" + std::to_string(cash) + " code=" +
                Quoted(Upper(kept)) + " dep=" + std::to_string(dep.empty() ? 0 : std::stoi(dep)) +
                " name=" + Quoted(Printed(name, 24)) + " price=" + priceText + " qty=" + qtyText +
                " discount=" + discountText,
            sim::GroupReading{Hex(tg.empty() ? 0 : std::stoi(tg)),
                              Hex(sg.empty() ? 0 : std::stoi(sg)), Hex(dpValue)}};
  }
}

GeneratedCase UnknownModeCase(Generator& g) {
  const auto [cashText, cash] = g.CashNo();
  const int port = g.Port();
  // "3.5" rounds to 4 and "&H10" is 16: no command has these modes either.
  const auto mode = g.Pick<std::string>({"4", "5", "6", "7", "9", "-1", "12", "99", "3.5", "&H10"});
  return {Leading(mode, port, cashText) + g.TextBytes(g.Between(0, 40), true), port, "empty",
          std::nullopt};
}

// ---- The round trip ------------------------------------------------------

struct RoundTripMode {
  std::string name;
  std::function<GeneratedCase(Generator&)> generate;
};

void PrintTo(const RoundTripMode& mode, std::ostream* out) { *out << mode.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripMode> {};

// One generated line: its frame, cut from the line at its CR as the register
// does, must check out and read back as the fields that were written.
std::optional<std::string> Mismatch(const GeneratedCase& c) {
  const auto line = CommandLineFromTail(c.tail);
  if (!line) return "the command tail is refused as too long";
  const CommandPlan plan = PlanCommand(*line);
  const auto* transmission = std::get_if<Transmission>(&plan);
  if (transmission == nullptr) {
    const auto* refusal = std::get_if<Refusal>(&plan);
    return refusal ? "refused " + refusal->field + ": " + refusal->reason : "nothing sent"s;
  }
  if (transmission->port != c.port) return "sent on port " + std::to_string(transmission->port);
  const auto split = sim::SplitTransmissions("", transmission->frame + "\r");
  if (split.transmissions.size() != 1 || !split.rest.empty() ||
      split.transmissions.front() != transmission->frame) {
    return "the frame is not one transmission: " + testing::HexText(transmission->frame);
  }
  const auto decoded = sim::DecodeTransmission(split.transmissions.front());
  const auto read = Describe(decoded, false);
  if (read != c.expected) {
    return "register read\n  " + read + "\nexpected\n  " + c.expected + "\nframe " +
           testing::HexText(transmission->frame);
  }
  if (c.groups) {
    const auto& article = std::get<sim::Article>(decoded.body);
    const auto& want = *c.groups;
    if (article.groupsField != want.taxGroup + want.stockGroup + "01" + want.decimalPoint) {
      return "groups sent as " + article.groupsField;
    }
    bool found = false;
    for (const auto& reading : article.groupReadings) {
      found =
          found || (reading.taxGroup == want.taxGroup && reading.stockGroup == want.stockGroup &&
                    reading.decimalPoint == want.decimalPoint);
    }
    const bool oneDigitEach =
        want.taxGroup.size() == 1 && want.stockGroup.size() == 1 && want.decimalPoint.size() == 1;
    if (!found || (oneDigitEach && article.groupReadings.size() != 1)) {
      return "groups " + article.groupsField + " not read as " + want.taxGroup + "/" +
             want.stockGroup + "/" + want.decimalPoint + Groups(article);
    }
  }
  return std::nullopt;
}

TEST_P(RoundTrip, EveryGeneratedLineReadsBackAsWritten) {
  constexpr int kLines = 3000;
  Generator generator(20240611u + static_cast<unsigned>(GetParam().name.size()));
  int failed = 0;
  for (int i = 0; i < kLines; ++i) {
    const auto c = GetParam().generate(generator);
    if (const auto mismatch = Mismatch(c)) {
      // A handful tells the fault; thousands would only bury it.
      if (++failed <= 5) ADD_FAILURE() << "line " << Quoted(c.tail) << ": " << *mismatch;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << kLines << " lines";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RoundTrip,
    ::testing::Values(RoundTripMode{"TextLine", TextLineCase},
                      RoundTripMode{"Closing", ClosingCase},
                      RoundTripMode{"Article", [](Generator& g) { return ArticleCase(g, 1); }},
                      RoundTripMode{"ArticleVariant3",
                                    [](Generator& g) { return ArticleCase(g, 3); }},
                      RoundTripMode{"UnknownMode", UnknownModeCase}),
    [](const ::testing::TestParamInfo<RoundTripMode>& info) { return info.param.name; });

// The generator must reach the corners it is meant to: otherwise a green
// run says little.
TEST(RoundTripGenerator, ReachesTheCornersOfEachField) {
  Generator g(7);
  bool highByte = false, semicolonInMessage = false, longMessage = false;
  bool negativeSum = false, fractionalSum = false, missingPay = false, wideGroups = false;
  for (int i = 0; i < 2000; ++i) {
    const auto text = TextLineCase(g);
    std::size_t start = 0;
    for (int field = 0; field < 3; ++field) start = text.tail.find(';', start) + 1;
    const auto message = text.tail.substr(start);
    semicolonInMessage = semicolonInMessage || message.find(';') != std::string::npos;
    longMessage = longMessage || message.size() > 22;
    for (const char c : message) highByte = highByte || static_cast<unsigned char>(c) >= 0x80;
    const auto closing = ClosingCase(g);
    negativeSum = negativeSum || closing.expected.find("sum=-") != std::string::npos;
    fractionalSum = fractionalSum || closing.expected.find('.') != std::string::npos;
    const auto article = ArticleCase(g, 3);
    missingPay = missingPay || std::count(article.tail.begin(), article.tail.end(), ';') == 11;
    wideGroups = wideGroups || article.groups->stockGroup.size() > 1;
  }
  EXPECT_TRUE(highByte);
  EXPECT_TRUE(semicolonInMessage);
  EXPECT_TRUE(longMessage);
  EXPECT_TRUE(negativeSum);
  EXPECT_TRUE(fractionalSum);
  EXPECT_TRUE(missingPay);
  EXPECT_TRUE(wideGroups);
}

// ---- The driver's golden frames, read back ---------------------------------

std::string Framed(const std::string& body) {
  const auto pair = [](int n) {
    return std::string{static_cast<char>(n % 16 + 0x30), static_cast<char>(n / 16 + 0x30)};
  };
  auto frame = body + pair(static_cast<int>(body.size()) + 5);
  unsigned sum = 0;
  for (const char c : frame) sum ^= static_cast<unsigned char>(c);
  return frame + pair(static_cast<int>(sum)) + "\x03";
}

std::string ArticleBody(const std::string& selector, const std::string& cod13,
                        const std::string& dep2, const std::string& name24,
                        const std::string& price8, const std::string& qty10,
                        const std::string& groupsAndDp, const std::string& discount5) {
  return "\x02"s + selector + "1000" + cod13 + "0000" + dep2 + name24 + price8 + qty10 +
         groupsAndDp + discount5;
}

TEST(GoldenFrames, ReadBackAsTheFieldsThatMadeThem) {
  const std::string cola = "331          ";
  const std::string colaName = std::string(15, ' ') + "ALOC ACOC";
  const std::string x = std::string(23, ' ') + "X";
  struct Case {
    std::string line;
    std::string frame;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"7;2;1;", "5050\x03", "empty"},
      {"2;2;1;QUORVELANTIS", testing::kTextLineFrame, "text cash=1 message=\"QUORVELANTIS\""},
      {"0;2;1;",
       "\x04"
       "1000"
       ":0?0\x03",
       "closing cash=1"},
      {testing::kPaidClosingCommand, testing::kPaidClosingFrame,
       "closing cash=1 pay=TL sum=2000 dp=3"},
      {"1;2;1;133;22;COCA COLA;5;2.25;10.5;3;1;1;2", testing::kArticleFrame,
       "article pay=PY1 mode=1 cash=1 code=\"133\" dep=22 name=\"COCA COLA\" price=225 "
       "qty=5000 discount=-1050 groups=11013 read 1/1/3"},
      {"0;2;12345;",
       Framed("\x04"
              "4321"),
       "closing cash=1234"},
      {"2;2;1;GOOD;DAY",
       Framed("\x02\xFE"
              "1000" +
              std::string(14, ' ') + "YAD;DOOG"),
       "text cash=1 message=\"GOOD;DAY\""},
      {"2;2;1;\xE9T\xE9\x09",
       Framed("\x02\xFE"
              "1000" +
              std::string(18, ' ') + "\x09\xE9T\xE9"),
       "text cash=1 message=\"\\xE9T\\xE9\\x09\""},
      {"0;2;1;9;20;3",
       Framed("\x04"
              "1000"
              "0002000000"
              "3"),
       "closing cash=1 pay=none sum=2000 dp=3"},
      {"0;2;1;4;0.125;3",
       Framed("\x04"
              "1000"
              "\xDF"
              "5.21000000"
              "3"),
       "closing cash=1 pay=PY3 sum=12.5 dp=3"},
      {"0;2;1;1;20;-1",
       Framed("\x04"
              "1000"
              "\xAF"
              "0200000000"
              "FFFF"),
       "closing cash=1 pay=TL sum=20 dp=FFFF"},
      {"0;2;1;1;-20;1",
       Framed("\x04"
              "1000"
              "\xAF"
              "02-0000000"
              "1"),
       "closing cash=1 pay=TL sum=-20 dp=1"},
      {"3;2;1;133;22;COCA COLA;5;2.25;10.5;3;1;1;2",
       Framed(
           ArticleBody("\x2F", cola, "22", colaName, "52200000", "0005000000", "11013", "0501-")),
       "article pay=PY1 mode=3 cash=1 code=\"133\" dep=22 name=\"COCA COLA\" price=225 "
       "qty=5000 discount=-1050 groups=11013 read 1/1/3"},
      {"1;2;1;12345678901234567;5;ABCDEFGHIJKLMNOPQRSTUVWXYZ;1;1;0;1;0;0;1",
       Framed(ArticleBody("\xAF", "7654321098765", "50", "XWVUTSRQPONMLKJIHGFEDCBA", "10000000",
                          "0001000000", "00011", "00000")),
       "article pay=TL mode=1 cash=1 code=\"5678901234567\" dep=5 "
       "name=\"ABCDEFGHIJKLMNOPQRSTUVWX\" price=1 qty=1000 discount=0 groups=00011 read 0/0/1"},
      {"1;2;1;133;22;X;1;1;-10.5;1;0;0;5",
       Framed(ArticleBody("", cola, "22", x, "10000000", "0001000000", "00011", "05010")),
       "article pay=none cash=1 code=\"133\" dep=22 name=\"X\" price=1 qty=1000 discount=1050 "
       "groups=00011 read 0/0/1"},
      {"1;2;1;133;0;X;1.2345;1;0;1;0;0;1",
       Framed(ArticleBody("\xAF", cola, "00", x, "10000000", "4321000000", "00011", "00000")),
       "article pay=TL mode=1 cash=1 code=\"133\" dep=0 name=\"X\" price=1 qty=1234 discount=0 "
       "groups=00011 read 0/0/1"},
      // tg -1 and sg 15 run together: the register sees four ways to read them.
      {"1;2;1;133;22;X;1;0.53;0;3;15;-1;1",
       Framed(ArticleBody("\xAF", cola, "22", x, "35000000", "0001000000",
                          "FFFFF01"
                          "3",
                          "00000")),
       "article pay=TL mode=1 cash=1 code=\"133\" dep=22 name=\"X\" price=53 qty=1000 "
       "discount=0 groups=FFFFF013 read F/FFFF/3 FF/FFF/3 FFF/FF/3 FFFF/F/3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quoted(c.line));
    const CommandPlan plan = PlanCommand(c.line);
    const auto* transmission = std::get_if<Transmission>(&plan);
    ASSERT_NE(transmission, nullptr);
    EXPECT_EQ(testing::HexText(transmission->frame), testing::HexText(c.frame));
    EXPECT_EQ(Describe(sim::DecodeTransmission(c.frame), true), c.read);
  }
}

}  // namespace
}  // namespace velmorat
