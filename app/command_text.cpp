#include "app/command_text.h"

#include <cstdint>
#include <string_view>

#include "app/trace.h"
#include "frames/encoders.h"

namespace velmorat {

namespace {

// A whole number of units as a decimal with `places` digits after the
// point: 225 with 2 places is "2.25", -1500 with 3 is "-1.500".
std::string Decimal(std::int64_t units, int places) {
  const bool negative = units < 0;
  // Through unsigned arithmetic, so that the most negative count has a
  // magnitude too.
  std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
  std::string digits = std::to_string(magnitude);
  if (places > 0) {
    const auto width = static_cast<std::size_t>(places);
    if (digits.size() <= width) digits.insert(0, width + 1 - digits.size(), '0');
    digits.insert(digits.size() - width, 1, '.');
  }
  return (negative ? "-" : "") + digits;
}

std::int64_t WholeUnits(MoneyValue value) { return value.count / kCountsPerUnit; }

bool IsWhole(MoneyValue value) { return value.count % kCountsPerUnit == 0; }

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

std::string_view WithoutLeadingBlanks(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// How a text of the command is quoted: byte by byte (QuotedText), or read
// back from a code page.
using Quote = std::string (*)(std::string_view text, const CodePage* page);

std::string QuotedAsBytes(std::string_view text, const CodePage*) { return QuotedText(text); }

std::string QuotedReadBack(std::string_view text, const CodePage* page) {
  std::string quoted = "\"";
  for (const char c : text) {
    const char16_t character = (*page->table)[static_cast<unsigned char>(c)];
    const bool printable = character >= 0xA0 || (character >= 0x20 && character < 0x7F);
    if (printable && character != '\\' && character != '"' && character != kNoCharacter) {
      quoted += Utf8(character);
    } else {
      quoted += QuotedText(std::string_view(&c, 1)).substr(1, 4);
    }
  }
  return quoted + "\"";
}

std::string ArticleText(const CheckedArticle& article, Quote quote, const CodePage* page) {
  // The field holds a discount as a positive amount and a surcharge as a
  // negative one.
  const std::int64_t discount = WholeUnits(article.discount);
  const bool surcharge = discount < 0;
  std::string text =
      "article cash " + std::to_string(article.cashNo) + " code " +
      quote(WithoutLeadingBlanks(article.code), page) + " dep " + std::to_string(article.dep) +
      " " + quote(WithoutTrailingBlanks(article.name), page) + " qty " +
      Decimal(WholeUnits(article.qty), 3) + " price " +
      Decimal(WholeUnits(article.price), article.dp > 1 ? article.dp - 1 : 0) + " tax " +
      FormatHex(static_cast<std::uint16_t>(article.tg)) + " stock " +
      FormatHex(static_cast<std::uint16_t>(article.sg)) +
      (surcharge ? " surcharge " : " discount ") + Decimal(surcharge ? -discount : discount, 2) +
      " pay " + PaymentName(article.pay);
  if (article.variant3) text += " (mode 3)";
  return text;
}

std::string ClosingText(const CheckedClosing& closing) {
  std::string text = "closing cash " + std::to_string(closing.cashNo);
  if (!closing.payment) return text;
  const ClosingPayment& payment = *closing.payment;
  text += " pay " + PaymentName(payment.pay) + " sum ";
  if (payment.places >= 0 && IsWhole(payment.sum)) {
    return text + Decimal(WholeUnits(payment.sum), payment.places);
  }
  // No point placed, or a sum with more decimals than the point allows: the
  // register gets the amount's own text beside the decimal-point digit.
  std::string written = FormatMoney(payment.sum);
  if (!written.empty() && written.front() == ' ') written.erase(0, 1);
  return text + written + " (dp " + FormatHex(static_cast<std::uint16_t>(payment.places + 1)) + ")";
}

std::string CommandTextQuoted(const CheckedCommand& command, Quote quote, const CodePage* page) {
  if (const auto* line = std::get_if<CheckedTextLine>(&command.command)) {
    return "text cash " + std::to_string(line->cashNo) + " " +
           quote(WithoutTrailingBlanks(line->message), page);
  }
  if (const auto* closing = std::get_if<CheckedClosing>(&command.command)) {
    return ClosingText(*closing);
  }
  if (const auto* article = std::get_if<CheckedArticle>(&command.command)) {
    return ArticleText(*article, quote, page);
  }
  return "empty command";
}

}  // namespace

std::string CommandText(const CheckedCommand& command) {
  return CommandTextQuoted(command, QuotedAsBytes, nullptr);
}

std::string CommandTextInCodePage(const CheckedCommand& command, const CodePage& page) {
  return CommandTextQuoted(command, QuotedReadBack, &page);
}

}  // namespace velmorat
