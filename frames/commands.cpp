#include "frames/commands.h"

#include <cstdint>
#include <variant>

#include "frames/encoders.h"
#include "frames/money.h"

namespace velmorat {

namespace {

// Small codes go to the register as the hex digits of their 16-bit pattern.
Text HexOfSmallInteger(int n) { return FormatHex(static_cast<std::uint16_t>(n)); }

// The payment selector byte: 0xAF to 0xDF for payments 1 to 4 in a closing
// and a mode 1 article, 0x1F to 0x4F in a mode 3 article; none for any
// other payment.
Text PaySelector(int pay, bool articleVariant3) {
  if (pay < 1 || pay > 4) return {};
  const int high = articleVariant3 ? pay : pay + 9;
  return Text(1, static_cast<char>(high * 16 + 0x0F));
}

// The department's one or two leading digits without sign, "0" in front
// of a single one: 5 gives "05", 22 gives "22".
Text DepartmentDigits(int dep) {
  const Text digits = FormatInteger(dep).substr(1, kDepartmentDigits);
  return (Text(kDepartmentDigits, '0') + digits).substr(digits.size());
}

}  // namespace

Text TextLineBody(const CheckedTextLine& line) {
  return Text{kTextLineCommand, kTextLineSelector} + CountField(line.cashNo, kCashNoDigits) +
         ReverseText(line.message);
}

Text ClosingBody(const CheckedClosing& closing) {
  Text body = Text(1, kClosingCommand) + CountField(closing.cashNo, kCashNoDigits);
  if (!closing.payment) return body;
  const ClosingPayment& payment = *closing.payment;
  // The register gets the decimal-point field back, counted from 1.
  return body + PaySelector(payment.pay, false) + AmountField(payment.sum, kSumFieldWidth) +
         HexOfSmallInteger(payment.places + 1);
}

Text ArticleBody(const CheckedArticle& article) {
  return Text(1, kArticleCommand) + PaySelector(article.pay, article.variant3) +
         CountField(article.cashNo, kCashNoDigits) + ReverseText(article.code) +
         kArticleDigitsAfterCode + ReverseText(DepartmentDigits(article.dep)) +
         ReverseText(article.name) + AmountField(article.price, kPriceFieldWidth) +
         AmountField(article.qty, kQtyFieldWidth) + HexOfSmallInteger(article.tg) +
         HexOfSmallInteger(article.sg) + kArticleDigitsAfterGroups + HexOfSmallInteger(article.dp) +
         AmountField(article.discount, kDiscountFieldWidth);
}

Text CommandBody(const CheckedCommand& command) {
  if (const auto* line = std::get_if<CheckedTextLine>(&command.command)) return TextLineBody(*line);
  if (const auto* closing = std::get_if<CheckedClosing>(&command.command)) {
    return ClosingBody(*closing);
  }
  if (const auto* article = std::get_if<CheckedArticle>(&command.command)) {
    return ArticleBody(*article);
  }
  return {};
}

Text CommandFrame(const CheckedCommand& command) { return BuildFrame(CommandBody(command)); }

}  // namespace velmorat
