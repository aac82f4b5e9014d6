/*
 * Renders one transmission, or the totals of a run, as text: a journal line for people or a JSON
 * object for programs. JournalLine and JsonLine take the same decoded frame, answer and optional
 * receipt, choose the layout by the type held in the decoded body, and get amounts as money from
 * AmountsOf and SumOf. A transmission that fails its checks is reported with its problem in place
 * of its fields. The line functions share no state and return their text without a line end, which
 * is left to the caller.
 */
#include "tools/sim/report.h"

#include <cstdio>

#include "tools/sim/amounts.h"
#include "tools/sim/shown_bytes.h"

namespace velmorat::sim {

namespace {

// The blank goes before each byte but the first, so none is left at the end. The cast keeps a byte
// such as 0x9F from turning negative where char is signed.
std::string SpacedHex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (!text.empty()) text += ' ';
    text += HexByte(static_cast<unsigned char>(c));
  }
  return text;
}

std::string PlainHex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) text += HexByte(static_cast<unsigned char>(c));
  return text;
}

// An undecoded command gives an empty name, and callers test for that to leave the name out or
// write null. With no default label, a compiler can warn when a new Command is missing here.
std::string CommandName(Command command) {
  switch (command) {
    case Command::kEmpty:
      return "empty";
    case Command::kTextLine:
      return "text";
    case Command::kClosing:
      return "closing";
    case Command::kArticle:
      return "article";
    case Command::kNotDecoded:
      break;
  }
  return "";
}

// Bursts and breaks are tested first, since such an answer with no single byte would otherwise be
// called silent. JsonLine puts the result between quotes without escaping it, so it must hold no
// quote, backslash or control character.
std::string AnswerName(const Answer& answer) {
  if (answer.lineBreak || !answer.burst.empty()) return DescribeAnswer(answer);
  if (!answer.byte) return "silent";
  return *answer.byte == kEsc ? "ESC" : *answer.byte == kNak ? "NAK" : HexByte(*answer.byte);
}

std::string JournalPayment(const std::optional<Payment>& payment) {
  if (!payment) return " pay none";
  std::string text = " pay " + PaymentName(payment->pay);
  if (payment->mode == 3) text += " (mode 3)";
  return text;
}

// The field holds a discount as a positive amount and a surcharge as a
// negative one.
std::string JournalDiscount(ExactDecimal discount) {
  // The word takes over the sign: -1050 at two places becomes "surcharge 10.50". Clearing the sign
  // touches only the by-value copy.
  const bool surcharge = discount.negative;
  discount.negative = false;
  return (surcharge ? " surcharge " : " discount ") + FormatDecimal(discount, 2);
}

// The price with its point placed, or as received beside the decimal-point
// field when the groups leave that field open or it places no point.
std::string JournalPrice(const Article& article, const ArticleAmounts& amounts) {
  if (amounts.price) return " price " + FormatDecimal(*amounts.price, *amounts.places);
  // A question mark stands in when no single decimal point can be named: price 225 then reads
  // "price 225 (dp ?)". The front reading is only touched once a decimal point was found.
  const auto decimalPoint = ArticleDecimalPoint(article);
  return " price " + article.price + " (dp " +
         (decimalPoint ? article.groupReadings.front().decimalPoint : std::string("?")) + ")";
}

std::string JournalGroups(const Article& article) {
  // One reading settles the groups, and the price already shows its decimal point. Otherwise each
  // reading is listed with its own decimal point, since the readings may differ in that too.
  if (article.groupReadings.size() == 1) {
    const auto& reading = article.groupReadings.front();
    return " tax " + reading.taxGroup + " stock " + reading.stockGroup;
  }
  std::string text = " groups ambiguous " + QuotedBytes(article.groupsField) + ":";
  bool first = true;
  for (const auto& reading : article.groupReadings) {
    text += (first ? " " : " | ") + std::string("tax ") + reading.taxGroup + " stock " +
            reading.stockGroup + " dp " + reading.decimalPoint;
    first = false;
  }
  return text;
}

std::string JournalClosingSum(const Closing& closing) {
  const auto sum = SumOf(closing);
  if (sum.sum) return " sum " + FormatDecimal(*sum.sum, *sum.places);
  return " sum " + closing.sum + " (dp " + closing.decimalPointHex + ")";
}

std::string JournalBody(const Decoded& decoded) {
  // Tested before anything looks at the body, so fields of a refused frame don't reach the
  // journal. The command is still named when known, as in "malformed article: " followed by the
  // problem.
  if (!decoded.ChecksOut()) {
    const auto name = CommandName(decoded.command);
    return "malformed" + (name.empty() ? "" : " " + name) + ": " + decoded.problem;
  }
  if (decoded.command == Command::kEmpty) return "empty command";
  if (const auto* line = std::get_if<TextLine>(&decoded.body)) {
    return "text cash " + std::to_string(line->cash) + " " + QuotedBytes(line->message);
  }
  if (const auto* closing = std::get_if<Closing>(&decoded.body)) {
    std::string text = "closing cash " + std::to_string(closing->cash);
    // Two kinds of absence are kept apart: without a payment part the line ends after the cash
    // number, while a part with no payment in it gives "pay none" and still its sum.
    if (closing->hasPaymentPart) {
      text += JournalPayment(closing->payment) + JournalClosingSum(*closing);
    }
    return text;
  }
  if (const auto* article = std::get_if<Article>(&decoded.body)) {
    // Quantity is shown in thousandths and discount in hundredths whatever the frame's decimal
    // point says; that point serves the price and the product. Quantity 5000 and price 225 with
    // two decimals give 5.000, 2.25 and 11.25.
    const auto amounts = AmountsOf(*article);
    return "article cash " + std::to_string(article->cash) + " code " + QuotedBytes(article->code) +
           " dep " + std::to_string(article->department) + " " + QuotedBytes(article->name) +
           " qty " + FormatDecimal(amounts.quantity, 3) + JournalPrice(*article, amounts) +
           JournalGroups(*article) + JournalDiscount(amounts.discount) +
           JournalPayment(article->payment) + ", qty x price " +
           (amounts.product ? FormatDecimal(*amounts.product, *amounts.places) : "unknown");
  }
  return "nothing";
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

// Amounts go out as quoted text, so a JSON reader doesn't round them through floating point. A
// missing amount is null, whatever places holds.
std::string JsonDecimal(const std::optional<ExactDecimal>& value, std::optional<int> places) {
  return value ? '"' + FormatDecimal(*value, places.value_or(0)) + "\"" : std::string("null");
}

std::string JsonReceipt(const std::optional<AmountSum>& receipt) {
  if (!receipt) return "null";
  return "{\"accepted_lines\":" + std::to_string(receipt->counted) + ",\"qty_x_price\":\"" +
         FormatDecimal(receipt->total, receipt->places) +
         "\",\"unknown\":" + std::to_string(receipt->unknown) + "}";
}

std::string Counted(int count, const std::string& what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::string JsonInt(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "null";
}

// Gives members without braces, to be placed inside the caller's object. The three keys are there
// without a payment too, each with null.
std::string JsonPayment(const std::optional<Payment>& payment) {
  if (!payment) return "\"selector\":null,\"pay\":null,\"pay_name\":null";
  return "\"selector\":\"" + HexByte(payment->selector) +
         "\",\"pay\":" + std::to_string(payment->pay) + ",\"pay_name\":\"" +
         PaymentName(payment->pay) + "\"";
}

std::string JsonFields(const Decoded& decoded) {
  if (!decoded.ChecksOut()) return "null";
  if (const auto* line = std::get_if<TextLine>(&decoded.body)) {
    return "{\"cash\":" + std::to_string(line->cash) + ",\"message\":" + JsonString(line->message) +
           "}";
  }
  if (const auto* closing = std::get_if<Closing>(&decoded.body)) {
    std::string text = "{\"cash\":" + std::to_string(closing->cash) +
                       ",\"payment_part\":" + JsonBool(closing->hasPaymentPart);
    if (closing->hasPaymentPart) {
      text += "," + JsonPayment(closing->payment) + ",\"sum\":" + JsonString(closing->sum) +
              ",\"dp\":" + std::to_string(closing->decimalPoint) +
              ",\"dp_hex\":" + JsonString(closing->decimalPointHex);
      const auto sum = SumOf(*closing);
      text += ",\"amounts\":{\"sum\":" + JsonDecimal(sum.sum, sum.places) + "}";
    }
    return text + "}";
  }
  if (const auto* article = std::get_if<Article>(&decoded.body)) {
    const bool unique = article->groupReadings.size() == 1;
    // Takes a pointer to one text field of GroupReading and gives it as a decimal number, so hex
    // "A" becomes 10. Unless there is exactly one reading the result is null, and the readings
    // array carries the choices.
    const auto group = [&](auto member) {
      return unique ? std::to_string(HexValue(article->groupReadings.front().*member))
                    : std::string("null");
    };
    std::string readings;
    for (const auto& reading : article->groupReadings) {
      readings += (readings.empty() ? "[" : ",[") + JsonString(reading.taxGroup) + "," +
                  JsonString(reading.stockGroup) + "," + JsonString(reading.decimalPoint) + "]";
    }
    std::optional<int> mode;
    if (article->payment) mode = article->payment->mode;
    const auto amounts = AmountsOf(*article);
    // The texts as received come first, and the amounts object repeats some of them as money. The
    // discount is passed on with its sign here, where the journal turns the sign into a word.
    return "{\"mode\":" + JsonInt(mode) + "," + JsonPayment(article->payment) +
           ",\"cash\":" + std::to_string(article->cash) + ",\"code\":" + JsonString(article->code) +
           ",\"dep\":" + std::to_string(article->department) +
           ",\"name\":" + JsonString(article->name) + ",\"price\":" + JsonString(article->price) +
           ",\"qty\":" + JsonString(article->quantity) +
           ",\"groups\":" + JsonString(article->groupsField) +
           ",\"tax_group\":" + group(&GroupReading::taxGroup) +
           ",\"stock_group\":" + group(&GroupReading::stockGroup) +
           ",\"dp\":" + group(&GroupReading::decimalPoint) + ",\"ambiguous\":" + JsonBool(!unique) +
           ",\"readings\":[" + readings + "]" + ",\"discount\":" + JsonString(article->discount) +
           ",\"amounts\":{\"qty\":" + JsonDecimal(amounts.quantity, 3) +
           ",\"price\":" + JsonDecimal(amounts.price, amounts.places) +
           ",\"discount\":" + JsonDecimal(amounts.discount, 2) +
           ",\"qty_x_price\":" + JsonDecimal(amounts.product, amounts.places) + "}}";
  }
  // An empty command has no fields but was understood, hence {} and not null.
  return decoded.command == Command::kEmpty ? "{}" : "null";
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
      text += escape;
    }
  }
  return text + "\"";
}

std::string JournalLine(int number, const Decoded& decoded, const Answer& answer,
                        const std::optional<AmountSum>& receipt, bool withHex) {
  std::string line =
      '#' + std::to_string(number) + " " + JournalBody(decoded) + " -> " + DescribeAnswer(answer);
  if (receipt) line += "; accepted qty x price " + receipt->Text();
  if (withHex) line += " | " + SpacedHex(decoded.raw);
  return line;
}

std::string JsonLine(int number, const Decoded& decoded, const Answer& answer,
                     const std::optional<AmountSum>& receipt) {
  const auto& check = decoded.check;
  const auto name = CommandName(decoded.command);
  // Texts that come from the frame go through JsonString or hex; the command and answer names are
  // put in quotes directly. A stated length or checksum that is absent becomes null, which a
  // reader can tell from a stated number that is wrong, where ok is false.
  return "{\"n\":" + std::to_string(number) + ",\"raw\":\"" + PlainHex(decoded.raw) +
         "\",\"bytes\":" + std::to_string(check.size) + ",\"etx\":" + JsonBool(check.etxOk) +
         ",\"length\":{\"stated\":" + JsonInt(check.statedLength) +
         ",\"ok\":" + JsonBool(check.lengthOk) +
         "},\"checksum\":{\"stated\":" + JsonInt(check.statedChecksum) +
         ",\"computed\":" + JsonInt(check.computedChecksum) +
         ",\"ok\":" + JsonBool(check.checksumOk) + "},\"ok\":" + JsonBool(decoded.ChecksOut()) +
         ",\"problem\":" + (decoded.ChecksOut() ? "null" : JsonString(decoded.problem)) +
         ",\"command\":" + (name.empty() ? "null" : "\"" + name + "\"") +
         ",\"fields\":" + JsonFields(decoded) + ",\"answer\":\"" + AnswerName(answer) +
         "\",\"delay_ms\":" + std::to_string(answer.delayMs) +
         ",\"receipt\":" + JsonReceipt(receipt) + "}";
}

// An empty link means none was asked for and becomes null; ParseOptions refuses an empty --link,
// so the two can't be confused.
std::string JsonServingLine(std::string_view path, std::string_view link) {
  return "{\"serving\":" + JsonString(path) +
         ",\"link\":" + (link.empty() ? std::string("null") : JsonString(link)) + "}";
}

// Bursts and breaks appear only when there were some; the other counts are printed even at 0.
std::string SummaryLine(const Tally& tally) {
  return "velmorat-sim: " + Counted(tally.transmissions, "transmission") + ": " +
         std::to_string(tally.esc) + " ESC, " + std::to_string(tally.nak) + " NAK, " +
         std::to_string(tally.silent) + " silent, " +
         (tally.bursts > 0 ? Counted(tally.bursts, "burst") + ", " : "") +
         (tally.breaks > 0 ? Counted(tally.breaks, "break") + ", " : "") +
         std::to_string(tally.malformed) + " malformed; accepted " +
         Counted(tally.articleLines, "article line") + " (qty x price " + tally.lines.Text() +
         "), " + Counted(tally.textLines, "text line") + ", " + Counted(tally.closings, "closing") +
         " (payments " + tally.payments.Text() + "), " +
         Counted(tally.emptyCommands, "empty command");
}

// A reader must take a missing bursts or breaks key as 0, since each is written only when its
// count is positive. The three closing braces end accepted, summary and the outer object.
std::string JsonSummaryLine(const Tally& tally) {
  const auto number = [](int n) { return std::to_string(n); };
  return "{\"summary\":{\"transmissions\":" + number(tally.transmissions) +
         ",\"esc\":" + number(tally.esc) + ",\"nak\":" + number(tally.nak) +
         ",\"silent\":" + number(tally.silent) +
         (tally.bursts > 0 ? ",\"bursts\":" + number(tally.bursts) : "") +
         (tally.breaks > 0 ? ",\"breaks\":" + number(tally.breaks) : "") +
         ",\"malformed\":" + number(tally.malformed) +
         ",\"accepted\":{\"article_lines\":" + number(tally.articleLines) + ",\"qty_x_price\":\"" +
         FormatDecimal(tally.lines.total, tally.lines.places) +
         "\",\"qty_x_price_unknown\":" + number(tally.lines.unknown) +
         ",\"text_lines\":" + number(tally.textLines) + ",\"closings\":" + number(tally.closings) +
         ",\"payments\":\"" + FormatDecimal(tally.payments.total, tally.payments.places) +
         "\",\"payments_unknown\":" + number(tally.payments.unknown) +
         ",\"empty_commands\":" + number(tally.emptyCommands) + "}}}";
}

}  // namespace velmorat::sim
