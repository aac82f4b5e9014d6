#include "tools/sim/report.h"

#include <cstdio>

namespace velmorat::sim {

namespace {

std::string HexByte(unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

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

// A register text for the journal: quoted, with every byte a terminal
// might not show as itself written as \xNN.
std::string Quoted(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x" + HexByte(byte);
    }
  }
  return text + "\"";
}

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

std::string AnswerName(const Answer& answer) {
  if (!answer.byte) return "silent";
  return *answer.byte == kEsc ? "ESC" : *answer.byte == kNak ? "NAK" : HexByte(*answer.byte);
}

std::string JournalPayment(const std::optional<Payment>& payment) {
  if (!payment) return " pay none";
  std::string text = " pay " + PaymentName(payment->pay);
  if (payment->mode == 3) text += " (mode 3)";
  return text;
}

std::string JournalDiscount(const std::string& discount) {
  if (!discount.empty() && discount.front() == '-') {
    return " surcharge " + MovePoint(std::string_view(discount).substr(1), 2);
  }
  return " discount " + MovePoint(discount, 2);
}

std::string JournalGroups(const Article& article) {
  if (article.groupReadings.size() == 1) {
    const auto& reading = article.groupReadings.front();
    return " (dp " + reading.decimalPoint + ") tax " + reading.taxGroup + " stock " +
           reading.stockGroup;
  }
  std::string text = " (dp ?) groups ambiguous " + Quoted(article.groupsField) + ":";
  bool first = true;
  for (const auto& reading : article.groupReadings) {
    text += (first ? " " : " | ") + std::string("tax ") + reading.taxGroup + " stock " +
            reading.stockGroup + " dp " + reading.decimalPoint;
    first = false;
  }
  return text;
}

std::string JournalBody(const Decoded& decoded) {
  if (!decoded.ChecksOut()) {
    const auto name = CommandName(decoded.command);
    return "malformed" + (name.empty() ? "" : " " + name) + ": " + decoded.problem;
  }
  if (decoded.command == Command::kEmpty) return "empty command";
  if (const auto* line = std::get_if<TextLine>(&decoded.body)) {
    return "text cash " + std::to_string(line->cash) + " " + Quoted(line->message);
  }
  if (const auto* closing = std::get_if<Closing>(&decoded.body)) {
    std::string text = "closing cash " + std::to_string(closing->cash);
    if (closing->hasPaymentPart) {
      text += JournalPayment(closing->payment) + " sum " + closing->sum + " (dp " +
              closing->decimalPointHex + ")";
    }
    return text;
  }
  if (const auto* article = std::get_if<Article>(&decoded.body)) {
    return "article cash " + std::to_string(article->cash) + " code " + Quoted(article->code) +
           " dep " + std::to_string(article->department) + " " + Quoted(article->name) + " qty " +
           MovePoint(article->quantity, 3) + " price " + article->price + JournalGroups(*article) +
           JournalDiscount(article->discount) + JournalPayment(article->payment);
  }
  return "nothing";
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string JsonInt(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "null";
}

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
    }
    return text + "}";
  }
  if (const auto* article = std::get_if<Article>(&decoded.body)) {
    const bool unique = article->groupReadings.size() == 1;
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
           "}";
  }
  return decoded.command == Command::kEmpty ? "{}" : "null";
}

}  // namespace

std::string MovePoint(std::string_view amount, int places) {
  std::string sign;
  if (!amount.empty() && amount.front() == '-') {
    sign = "-";
    amount.remove_prefix(1);
  }
  const auto point = amount.find('.');
  const auto whole = amount.substr(0, point);
  const auto decimals =
      point == std::string_view::npos ? std::string_view() : amount.substr(point + 1);
  auto digits = std::string(whole) + std::string(decimals);
  const auto placesSize = static_cast<std::size_t>(places);
  if (whole.size() <= placesSize) digits.insert(0, placesSize - whole.size() + 1, '0');
  const auto wholeDigits = digits.size() - decimals.size() - placesSize;
  return sign + digits.substr(0, wholeDigits) + "." + digits.substr(wholeDigits);
}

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

std::string JournalLine(int number, const Decoded& decoded, const Answer& answer, bool withHex) {
  std::string line =
      '#' + std::to_string(number) + " " + JournalBody(decoded) + " -> " + DescribeAnswer(answer);
  if (withHex) line += " | " + SpacedHex(decoded.raw);
  return line;
}

std::string JsonLine(int number, const Decoded& decoded, const Answer& answer) {
  const auto& check = decoded.check;
  const auto name = CommandName(decoded.command);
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
         "\",\"delay_ms\":" + std::to_string(answer.delayMs) + "}";
}

std::string JsonServingLine(std::string_view path, std::string_view link) {
  return "{\"serving\":" + JsonString(path) +
         ",\"link\":" + (link.empty() ? std::string("null") : JsonString(link)) + "}";
}

}  // namespace velmorat::sim
