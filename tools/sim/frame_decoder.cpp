/*
 * Checks the trailer of a transmission and, if that passes, splits the body into typed fields.
 * DecodeTransmission runs CheckFrame, then either words the failures with CheckProblem or hands
 * the body without its trailer to DecodeBody. That picks a layout by the command byte and lets a
 * BodyReader consume the fields strictly in wire order. A field that does not fit throws
 * LayoutMismatch, which DecodeBody turns into the text in problem, so the exception does not reach
 * callers. Numbers, amounts and texts travel back to front and are turned round on reading; the
 * hex groups are read as sent.
 */
#include "tools/sim/frame_decoder.h"

#include <algorithm>
#include <stdexcept>

#include "tools/sim/shown_bytes.h"

namespace velmorat::sim {

namespace {

// The register's reasons for refusing a body; caught once, in DecodeBody.
struct LayoutMismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr std::size_t kTrailerSize = 5;  // length pair, checksum pair, ETX

std::string Reversed(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

// A nibble pair carries the low nibble in the first byte as 0x30..0x3F and
// the rest of the number in the second byte from 0x30 on.
std::optional<int> NibblePairValue(unsigned char low, unsigned char high) {
  // 33 is 0x21 and travels as 0x31 0x32: 1 + 2 * 16. The second byte has no upper limit, so a pair
  // can state lengths above 255.
  if (low < 0x30 || low > 0x3F || high < 0x30) return std::nullopt;
  return (low - 0x30) + (high - 0x30) * 16;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsHexGroup(std::string_view text) {
  if (text.empty() || text.size() > 4) return false;
  // "0" alone is a group, "01" is not. Without this rule ReadGroups would accept more splits of
  // the same field.
  if (text.size() > 1 && text.front() == '0') return false;
  return std::all_of(text.begin(), text.end(), IsHexDigit);
}

std::string TrimEnd(std::string text) {
  // For a text of blanks only, npos + 1 wraps to 0 and the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TrimFront(std::string text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Walks a body field by field; a field that is not there or does not hold
// what the layout wants ends the reading with the register's reason.
class BodyReader {
 public:
  // Holds a view, not a copy, so the transmission's bytes must outlive the reader.
  explicit BodyReader(std::string_view body) : body_(body) {}

  std::size_t Remaining() const { return body_.size() - position_; }
  // Needs at least one byte left; callers test Remaining() or emptiness first.
  unsigned char Peek() const { return static_cast<unsigned char>(body_[position_]); }

  std::string_view Take(std::size_t count, std::string_view what) {
    // Tested before the position moves, so a field that is too long throws without consuming
    // anything.
    if (Remaining() < count) {
      throw LayoutMismatch("body ends inside the " + std::string(what));
    }
    const auto field = body_.substr(position_, count);
    position_ += count;
    return field;
  }

  // Fixed-width decimal number, ones digit first.
  int Digits(std::size_t count, std::string_view what) {
    const auto field = Take(count, what);
    int value = 0;
    // Walking from the back meets the highest digit first: the field "3210" is read as 0, 1, 2, 3
    // and gives 123.
    for (auto it = field.rbegin(); it != field.rend(); ++it) {
      if (*it < '0' || *it > '9') {
        throw LayoutMismatch(std::string(what) + " " + QuotedBytes(field) +
                             " is not a decimal number");
      }
      value = value * 10 + (*it - '0');
    }
    return value;
  }

  std::string Amount(std::size_t width, std::string_view what) {
    const auto field = Take(width, what);
    auto amount = DecodeAmountField(field);
    if (!amount) {
      throw LayoutMismatch(std::string(what) + " field " + QuotedBytes(field) +
                           " is not an amount");
    }
    return *amount;
  }

  // Compares in wire order, without reversing.
  void Literal(std::string_view expected, std::string_view what) {
    const auto field = Take(expected.size(), what);
    if (field != expected) {
      throw LayoutMismatch(std::string(what) + " is " + QuotedBytes(field) + ", not " +
                           QuotedBytes(expected));
    }
  }

  std::string_view Rest() {
    const auto rest = body_.substr(position_);
    position_ = body_.size();
    return rest;
  }

 private:
  std::string_view body_;
  std::size_t position_ = 0;
};

std::optional<Payment> ClosingPayment(unsigned char byte) {
  switch (byte) {
    case 0xAF:
      return Payment{byte, 1, 0};
    case 0xBF:
      return Payment{byte, 2, 0};
    case 0xCF:
      return Payment{byte, 3, 0};
    case 0xDF:
      return Payment{byte, 4, 0};
    default:
      return std::nullopt;
  }
}

std::optional<Payment> ArticlePayment(unsigned char byte) {
  // The closing selectors mean the same payment here but in mode 1; the four bytes below exist for
  // articles only and stand for mode 3.
  if (auto closing = ClosingPayment(byte)) return Payment{byte, closing->pay, 1};
  switch (byte) {
    case 0x1F:
      return Payment{byte, 1, 3};
    case 0x2F:
      return Payment{byte, 2, 3};
    case 0x3F:
      return Payment{byte, 3, 3};
    case 0x4F:
      return Payment{byte, 4, 3};
    default:
      return std::nullopt;
  }
}

TextLine DecodeTextLine(BodyReader& reader) {
  TextLine line;
  line.cash = reader.Digits(4, "cash number");
  line.message = TrimEnd(Reversed(reader.Take(22, "message")));
  // Command byte, selector, 4 digits and 22 message bytes make the 28, so anything left over is an
  // error.
  if (reader.Remaining() != 0) throw LayoutMismatch("text line longer than 28 bytes");
  return line;
}

Closing DecodeClosing(BodyReader& reader) {
  Closing closing;
  closing.cash = reader.Digits(4, "cash number");
  // A closing may stop after the cash number; hasPaymentPart then stays false and the sum stays
  // empty.
  if (reader.Remaining() == 0) return closing;
  closing.hasPaymentPart = true;
  // The selector can be told from a missing one because an amount field holds only digits, a point
  // and a minus sign, and none of these is a selector byte.
  closing.payment = ClosingPayment(reader.Peek());
  if (closing.payment) reader.Take(1, "payment selector");
  closing.sum = reader.Amount(10, "sum");
  // The last field has no fixed width, so it takes what remains. An empty rest fails IsHexGroup
  // and is refused.
  const auto hex = reader.Rest();
  if (!IsHexGroup(hex)) {
    throw LayoutMismatch("decimal-point field " + QuotedBytes(hex) + " is not 1 to 4 hex digits");
  }
  closing.decimalPointHex = std::string(hex);
  closing.decimalPoint = HexValue(hex);
  return closing;
}

Article DecodeArticle(BodyReader& reader) {
  Article article;
  if (reader.Remaining() == 0) throw LayoutMismatch("body ends after the command byte");
  const auto first = reader.Peek();
  // No selector byte lies in '0' to '9' (0x30 to 0x39; 0x3F is outside), so a digit here means
  // that the selector was left out and the cash number begins.
  if (first < '0' || first > '9') {
    article.payment = ArticlePayment(first);
    if (!article.payment) {
      throw LayoutMismatch("byte 0x" + HexByte(first) +
                           " is neither a payment selector nor a digit");
    }
    reader.Take(1, "payment selector");
  }
  article.cash = reader.Digits(4, "cash number");
  article.code = TrimFront(Reversed(reader.Take(13, "code")));
  reader.Literal("0000", "field after the code");
  article.department = reader.Digits(2, "department");
  article.name = TrimEnd(Reversed(reader.Take(24, "name")));
  article.price = reader.Amount(8, "price");
  article.quantity = reader.Amount(10, "quantity");
  constexpr std::size_t kDiscountWidth = 5;
  // Must come before the subtraction below, which would wrap round on a shorter rest.
  if (reader.Remaining() < kDiscountWidth) throw LayoutMismatch("body ends inside the groups");
  // The groups vary in width, so their end is found from the back: with 12 bytes left, the
  // discount takes the last 5 and the groups the 7 before it.
  article.groupsField = std::string(reader.Take(reader.Remaining() - kDiscountWidth, "groups"));
  article.groupReadings = ReadGroups(article.groupsField);
  // Only a field with no reading at all is refused; several readings are all kept for the caller
  // to see.
  if (article.groupReadings.empty()) {
    throw LayoutMismatch("groups " + QuotedBytes(article.groupsField) +
                         " are not tax group, stock group, \"01\" and decimal point");
  }
  article.discount = reader.Amount(kDiscountWidth, "discount");
  return article;
}

void DecodeBody(std::string_view body, Decoded& decoded) {
  if (body.empty()) {
    // An empty body is not a problem: the frame still checks out, with kEmpty as its command.
    decoded.command = Command::kEmpty;
    return;
  }
  BodyReader reader(body);
  const auto commandByte = reader.Peek();
  reader.Take(1, "command byte");
  try {
    if (commandByte == 0x04) {
      // The command is set before its body is read, so a malformed body still shows which command
      // it belonged to.
      decoded.command = Command::kClosing;
      decoded.body = DecodeClosing(reader);
    } else if (commandByte == 0x02 && reader.Remaining() > 0 && reader.Peek() == 0xFE) {
      decoded.command = Command::kTextLine;
      reader.Take(1, "text-line selector");
      decoded.body = DecodeTextLine(reader);
    } else if (commandByte == 0x02) {
      decoded.command = Command::kArticle;
      decoded.body = DecodeArticle(reader);
    } else {
      decoded.problem = "unknown command byte 0x" + HexByte(commandByte);
    }
  } catch (const LayoutMismatch& mismatch) {
    decoded.body = std::monostate{};
    decoded.problem = mismatch.what();
  }
}

std::string CheckProblem(const FrameCheck& check) {
  // Returns at once because CheckFrame leaves the other results unset for such a frame. Otherwise
  // each failed check adds its part, joined by "; ".
  if (!check.longEnough) {
    return "too short for a frame (" + std::to_string(check.size) + " bytes)";
  }
  std::string problem;
  const auto add = [&problem](const std::string& part) {
    problem += (problem.empty() ? "" : "; ") + part;
  };
  if (!check.etxOk) add("no ETX at the end");
  if (!check.lengthOk) {
    add(check.statedLength ? "length pair says " + std::to_string(*check.statedLength) +
                                 ", frame has " + std::to_string(check.size)
                           : std::string("length pair is no nibble pair"));
  }
  if (!check.checksumOk) {
    add(check.statedChecksum
            ? "checksum pair says 0x" + HexByte(static_cast<unsigned char>(*check.statedChecksum)) +
                  ", bytes give 0x" + HexByte(static_cast<unsigned char>(*check.computedChecksum))
            : std::string("checksum pair is no nibble pair"));
  }
  return problem;
}

}  // namespace

std::string PaymentName(int pay) {
  switch (pay) {
    case 1:
      return "TL";
    case 2:
      return "PY1";
    case 3:
      return "PY2";
    case 4:
      return "PY3";
    default:
      return "none";
  }
}

int HexValue(std::string_view hex) {
  int value = 0;
  // Relies on upper-case hex digits, which callers check with IsHexGroup: "1B" gives 1 * 16 + 11 =
  // 27.
  for (const char c : hex) value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
  return value;
}

std::optional<std::string> DecodeAmountField(std::string_view field) {
  // The field "5.210000" turns into "000012.5" and yields "12.5". An amount of 0.5 loses its whole
  // zero along with the padding and yields ".5".
  const auto text = Reversed(field);
  // Padding zeros, then the amount as its text shows it: an optional sign,
  // whole digits, and a point with decimals (a cut field may start anywhere).
  auto position = text.find_first_not_of('0');
  // Nothing but padding is the amount zero, not an error.
  if (position == std::string::npos) return std::string("0");
  const auto amount = text.substr(position);
  std::size_t i = 0;
  // The sign stands right before the first significant digit or the point.
  if (amount[i] == '-' && ++i < amount.size() && amount[i] == '0') return std::nullopt;
  while (i < amount.size() && amount[i] >= '0' && amount[i] <= '9') ++i;
  if (i < amount.size() && amount[i] == '.') {
    const auto decimals = ++i;
    while (i < amount.size() && amount[i] >= '0' && amount[i] <= '9') ++i;
    // A point needs a decimal behind it, so "12." is refused.
    if (i == decimals) return std::nullopt;
  }
  // Catches anything left after the number, such as a second point or a letter, and a sign
  // standing alone.
  if (i != amount.size() || amount == "-") return std::nullopt;
  return amount;
}

// Tries the 16 width pairs of tax and stock group and keeps those where "01" follows and 1 to 4
// digits remain. "12013" has one reading: 1, 2 and 3. "123013" has two, since the "123" before
// "01" splits into 1 and 23 or into 12 and 3.
std::vector<GroupReading> ReadGroups(std::string_view field) {
  std::vector<GroupReading> readings;
  for (std::size_t tax = 1; tax <= 4; ++tax) {
    for (std::size_t stock = 1; stock <= 4; ++stock) {
      const auto fixed = tax + stock + 2;
      // Also keeps the substr() calls below within the field.
      if (field.size() <= fixed || field.size() > fixed + 4) continue;
      if (field.substr(tax + stock, 2) != "01") continue;
      GroupReading reading{std::string(field.substr(0, tax)), std::string(field.substr(tax, stock)),
                           std::string(field.substr(fixed))};
      if (IsHexGroup(reading.taxGroup) && IsHexGroup(reading.stockGroup) &&
          IsHexGroup(reading.decimalPoint)) {
        readings.push_back(reading);
      }
    }
  }
  return readings;
}

// Runs the remaining checks even after one has failed, so that CheckProblem can name them
// together. The smallest frame that passes has no body: 35 30 35 30 03, with length 5, checksum
// 0x05 and ETX.
FrameCheck CheckFrame(std::string_view transmission) {
  FrameCheck check;
  check.size = transmission.size();
  check.longEnough = check.size >= kTrailerSize;
  if (!check.longEnough) return check;
  const auto byte = [&transmission](std::size_t i) {
    return static_cast<unsigned char>(transmission[i]);
  };
  const auto n = check.size;
  check.etxOk = byte(n - 1) == kEtx;
  check.statedLength = NibblePairValue(byte(n - 5), byte(n - 4));
  check.lengthOk = check.statedLength && static_cast<std::size_t>(*check.statedLength) == n;
  unsigned char sum = 0;
  // Stops before the last three bytes, so the sum covers the body and the length pair but not the
  // checksum pair or ETX.
  for (std::size_t i = 0; i + 3 < n; ++i) sum = static_cast<unsigned char>(sum ^ byte(i));
  check.computedChecksum = sum;
  check.statedChecksum = NibblePairValue(byte(n - 3), byte(n - 2));
  // An invalid pair is an empty optional and so never equals the computed value; nor does a pair
  // above 255.
  check.checksumOk = check.statedChecksum == check.computedChecksum;
  return check;
}

Decoded DecodeTransmission(std::string_view transmission) {
  Decoded decoded;
  decoded.raw = std::string(transmission);
  decoded.check = CheckFrame(transmission);
  if (!decoded.check.Passed()) {
    decoded.problem = CheckProblem(decoded.check);
    return decoded;
  }
  // The subtraction cannot wrap, because a frame that passed has at least the five trailer bytes.
  DecodeBody(transmission.substr(0, transmission.size() - kTrailerSize), decoded);
  return decoded;
}

}  // namespace velmorat::sim
