// The simulator's register reads whatever arrives on its line. On any bytes
// its decoder ends, with a decoded frame or a reason, never both; a frame it
// decodes is exactly what its fields rebuild, so it drops and invents
// nothing; its reports stay printable. And a frame the driver builds reads
// back as the fields that made it: the two share no code, so a difference
// is a fault in one of them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/plan.h"
#include "frames/checked_command.h"
#include "frames/commands.h"
#include "frontend/command_tail.h"
#include "tools/sim/amounts.h"
#include "tools/sim/frame_decoder.h"
#include "tools/sim/report.h"
#include "tools/sim/tally.h"
#include "tools/sim/transmission_splitter.h"

namespace {

namespace sim = velmorat::sim;

// Aborting is what makes the fuzzer report the input as a crash. The views need not end in a zero
// byte, so they are printed with an explicit length.
[[noreturn]] void Finding(std::string_view what, std::string_view bytes,
                          std::string_view more = {}) {
  std::fprintf(stderr, "FINDING: %.*s\n  bytes (hex):", static_cast<int>(what.size()), what.data());
  for (const char c : bytes) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n%.*s\n", static_cast<int>(more.size()), more.data());
  std::abort();
}

std::string Reversed(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

// Low nibble first, each added to 0x30: 44 is 0x2C and gives "<2". The value must be below 256 for
// the high nibble to stay in one digit.
std::string NibblePair(unsigned n) {
  return std::string{static_cast<char>(0x30 + n % 16), static_cast<char>(0x30 + n / 16)};
}

// An amount text back into its field: "0" padding in front, then reversed.
std::string AmountField(const std::string& amount, std::size_t width) {
  // Without this check the subtraction below would wrap around. The marker text makes the rebuilt
  // body differ and shows up in the finding.
  if (amount.size() > width) return "(amount " + amount + " wider than its field)";
  // "12.5" in a field of 8 becomes "000012.5" and then "5.210000".
  return Reversed(std::string(width - amount.size(), '0') + amount);
}

// Without a payment the byte is left out altogether, so the fields behind it move up by one.
std::string Selector(const std::optional<sim::Payment>& payment) {
  return payment ? std::string(1, static_cast<char>(payment->selector)) : std::string();
}

std::string CashField(int cash) {
  const auto digits = std::to_string(cash);
  // The same guard as for amounts; a cash number that fits is padded and reversed, 12 giving
  // "2100".
  if (cash < 0 || digits.size() > 4) return "(cash " + digits + ")";
  return Reversed(std::string(4 - digits.size(), '0') + digits);
}

// The body that the decoded fields stand for, rebuilt from the layouts.
std::string RebuiltBody(const sim::Decoded& decoded) {
  if (const auto* line = std::get_if<sim::TextLine>(&decoded.body)) {
    // The min keeps the padding count from wrapping around; a message longer than 22 then simply
    // makes the body too long to match.
    return "\x02\xFE" + CashField(line->cash) +
           Reversed(line->message +
                    std::string(22 - std::min<std::size_t>(22, line->message.size()), ' '));
  }
  if (const auto* closing = std::get_if<sim::Closing>(&decoded.body)) {
    std::string body = "\x04" + CashField(closing->cash);
    if (closing->hasPaymentPart) {
      // The decimal point is the last field and has no fixed width, so it goes in as decoded,
      // neither padded nor reversed.
      body += Selector(closing->payment) + AmountField(closing->sum, 10) + closing->decimalPointHex;
    }
    return body;
  }
  if (const auto* article = std::get_if<sim::Article>(&decoded.body)) {
    const auto department = std::to_string(article->department);
    std::string body = "\x02" + Selector(article->payment) + CashField(article->cash);
    // The code is padded on its left and the name on its right. After reversing, the blanks of the
    // code follow its digits, while those of the name come before its letters.
    body += Reversed(std::string(13 - std::min<std::size_t>(13, article->code.size()), ' ') +
                     article->code);
    // Department 7 becomes "07" and goes in as "70".
    body += "0000" + Reversed(std::string(2 - std::min<std::size_t>(2, department.size()), '0') +
                              department);
    body += Reversed(article->name +
                     std::string(24 - std::min<std::size_t>(24, article->name.size()), ' '));
    body += AmountField(article->price, 8) + AmountField(article->quantity, 10);
    body += article->groupsField + AmountField(article->discount, 5);
    // Nothing separates the tax group from the stock group: "123014" could be 1 and 23 or 12 and
    // 3. The raw field is therefore used for the body, and each reading must join up to exactly
    // that field.
    for (const auto& reading : article->groupReadings) {
      if (reading.taxGroup + reading.stockGroup + "01" + reading.decimalPoint !=
          article->groupsField) {
        return "(a reading of the groups that is not the groups)";
      }
    }
    return body;
  }
  // A transmission without a decoded body rebuilds to nothing, which is right for the five-byte
  // frame.
  return {};
}

// Line breaks fall outside the range too, so a report that passes is also a single line.
bool Printable(const std::string& line) {
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

// ---- Any bytes -------------------------------------------------------------

void CheckDecoder(std::string_view bytes) {
  const auto decoded = sim::DecodeTransmission(bytes);
  const auto& check = decoded.check;
  if (decoded.raw != bytes || check.size != bytes.size()) Finding("raw bytes not kept", bytes);

  // The frame checks, worked out here once more.
  const std::size_t n = bytes.size();
  // Two pairs and ETX take 5 bytes, so the shortest frame is "5050" and ETX: length 5 gives "50",
  // and the XOR of those two characters is 5, giving "50" again.
  bool passes = n >= 5;
  if (passes) {
    unsigned sum = 0;
    // The sum covers the body and the length pair but not its own pair or ETX. Adding 3 to i
    // instead of subtracting it from n avoids unsigned wraparound.
    for (std::size_t i = 0; i + 3 < n; ++i) sum ^= static_cast<unsigned char>(bytes[i]);
    // The length limit is tested before NibblePair is called with n, which needs a value below
    // 256; an XOR of bytes is below 256 by itself.
    passes = bytes.back() == '\x03' && n < 256 &&
             bytes.substr(n - 5, 2) == NibblePair(static_cast<unsigned>(n)) &&
             bytes.substr(n - 3, 2) == NibblePair(sum);
  }
  if (check.Passed() != passes) Finding("frame checks disagree with ETX, length and XOR", bytes);

  if (!check.Passed()) {
    if (decoded.problem.empty()) Finding("a frame that fails its checks without a reason", bytes);
    if (decoded.command != sim::Command::kNotDecoded) Finding("failed frame has a command", bytes);
  }
  // ChecksOut() is tied to the problem text, not to Passed(): a frame may pass the frame checks
  // and still have a problem, but then it must carry no body.
  if (decoded.ChecksOut() != decoded.problem.empty())
    Finding("ChecksOut() and problem disagree", bytes);
  const bool hasBody = !std::holds_alternative<std::monostate>(decoded.body);
  if (!decoded.ChecksOut() && hasBody) Finding("a reason and a decoded body at once", bytes);
  if (decoded.ChecksOut()) {
    const auto command = decoded.command;
    // kNotDecoded matches none of these, so a decoding without a problem must name a command.
    const bool fits =
        (command == sim::Command::kEmpty && !hasBody && n == 5) ||
        (command == sim::Command::kTextLine &&
         std::holds_alternative<sim::TextLine>(decoded.body)) ||
        (command == sim::Command::kClosing && std::holds_alternative<sim::Closing>(decoded.body)) ||
        (command == sim::Command::kArticle && std::holds_alternative<sim::Article>(decoded.body));
    if (!fits) Finding("decoded body does not match its command", bytes);
    const auto rebuilt = RebuiltBody(decoded);
    // n is at least 5 here, since a frame that fails its checks has already had to give a problem
    // and so does not reach this branch.
    if (rebuilt != bytes.substr(0, n - 5))
      Finding("decoded fields do not rebuild the body", bytes, rebuilt);
  }

  // The reports of any transmission, accepted or not, are one printable line.
  sim::Tally tally;
  const sim::Answer answer{0x1B, 0};
  // Count runs first because both report lines need its receipt.
  const auto receipt = sim::Count(tally, decoded, answer);
  const auto journal = sim::JournalLine(1, decoded, answer, receipt, true);
  const auto json = sim::JsonLine(1, decoded, answer, receipt);
  if (!Printable(journal) || !Printable(json) || !Printable(sim::SummaryLine(tally)) ||
      !Printable(sim::JsonSummaryLine(tally))) {
    Finding("a report line with a byte that is not printable", bytes, journal + "\n" + json);
  }
}

// ---- The driver's frames read back ------------------------------------------

// A command as a point-of-sale program gives it, and what the register
// must read from its frame.
struct GeneratedCommand {
  std::string commandLine;
  std::string expected;             // the decoded fields, as Read() words them
  velmorat::CheckedCommand record;  // the same command, as the check hands it to the encoders
};

// Takes ten-thousandths and writes them the way the register's fields do, without a leading zero
// or trailing zeros: 120500 gives "12.05", 5000 gives ".5" and -5000 gives "-.5".
std::string RegisterAmount(std::int64_t count) {
  if (count == 0) return "0";
  const auto magnitude = static_cast<std::uint64_t>(count < 0 ? -count : count);
  std::string text = count < 0 ? "-" : "";
  if (magnitude / 10000 != 0) text += std::to_string(magnitude / 10000);
  if (const auto fraction = magnitude % 10000; fraction != 0) {
    // Adding 10000 and dropping the first digit keeps the leading zeros: 345 becomes 10345 and
    // then "0345".
    auto digits = std::to_string(fraction + 10000).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

// A count of ten-thousandths as the caller writes it: "-12.0345".
std::string Written(std::int64_t count) {
  // Unlike RegisterAmount, this keeps the whole part and all four decimals, 5000 giving "0.5000",
  // so the driver has to do the trimming itself.
  const auto magnitude = static_cast<std::uint64_t>(count < 0 ? -count : count);
  return (count < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." +
         std::to_string(magnitude % 10000 + 10000).substr(1);
}

std::int64_t PowerOfTen(int k) {
  std::int64_t power = 1;
  while (k-- > 0) power *= 10;
  return power;
}

// Text bytes a caller may write: no "?" (the usage screen), CR or NUL (they
// end the line), and ";" only where it does not end the field.
std::string TextBytes(FuzzedDataProvider& data, std::size_t most, bool semicolons) {
  std::string text;
  const auto size = data.ConsumeIntegralInRange<std::size_t>(0, most);
  for (std::size_t i = 0; i < size; ++i) {
    auto c = data.ConsumeIntegral<char>();
    // A blank takes the place of a forbidden byte, so the text keeps the length that was drawn.
    if (c == '?' || c == '\r' || c == '\0' || (c == ';' && !semicolons)) c = ' ';
    text += c;
  }
  return text;
}

// Only a to z change; bytes above 0x7F stay as they are.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Printed(const std::string& text) {
  auto printed = Upper(text);
  // For a text of blanks only, the search gives npos, and adding 1 wraps to 0, so everything is
  // erased.
  printed.erase(printed.find_last_not_of(' ') + 1);
  return printed;
}

// Any other pay goes without a selector, which the decoder reports as no payment.
std::string PayName(int pay) { return pay >= 1 && pay <= 4 ? sim::PaymentName(pay) : "none"; }

// Draws one command and derives three things from the same numbers: the line a caller would write,
// the record for the encoders and the words the register should read. Returns nothing when a value
// does not fit its field or the line is too long; such a draw is skipped, not reported.
std::optional<GeneratedCommand> Generate(FuzzedDataProvider& data) {
  const int cash = data.ConsumeIntegralInRange(1, 9999);
  // The port is always 2, and the records below must carry the same number.
  const auto head = [&](int mode) {
    return std::to_string(mode) + ";2;" + std::to_string(cash) + ";";
  };
  switch (data.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      const auto message = TextBytes(data, 22, true);
      // The record holds the message as the driver prepares it, upper-cased and filled to 22,
      // while the line keeps it as drawn.
      const velmorat::CheckedTextLine record{
          cash, Upper(message) + std::string(22 - message.size(), ' ')};
      return GeneratedCommand{
          head(2) + message, "text " + std::to_string(cash) + " " + Printed(message), {2, record}};
    }
    case 1: {
      // 0 and 9 cover a payment part that is sent without a selector.
      const int pay = data.PickValueInArray({0, 1, 2, 3, 4, 9});
      const auto sum = data.ConsumeIntegralInRange<std::int64_t>(-99'999'999'999, 99'999'999'999);
      const int point = data.ConsumeIntegralInRange(1, 4);
      // The sum is scaled by the decimal point: 12.5 written with point 3 is sent as 1250. The
      // largest product is about 10 to the 14th, well within 64 bits.
      const auto sent = RegisterAmount(sum * PowerOfTen(point - 1));
      if (sent.size() > 10) return std::nullopt;
      // The record counts the decimal point from 0, whereas the line and the frame count it from
      // 1.
      const velmorat::ClosingPayment payment{pay, velmorat::MoneyValue{sum * PowerOfTen(point - 1)},
                                             point - 1};
      return GeneratedCommand{
          head(0) + std::to_string(pay) + ";" + Written(sum) + ";" + std::to_string(point),
          "closing " + std::to_string(cash) + " " + PayName(pay) + " " + sent + " " +
              std::to_string(point),
          {2, velmorat::CheckedClosing{cash, payment}}};
    }
    default: {
      const int mode = data.PickValueInArray({1, 3});
      // The code starts at 1 because the driver sends no article whose code reads as 0; the upper
      // bound has the 13 digits of the field.
      const auto code =
          std::to_string(data.ConsumeIntegralInRange<std::int64_t>(1, 9'999'999'999'999));
      const int department = data.ConsumeIntegralInRange(0, 99);
      // The name stands in the middle of the line, so a ";" in it would shift every later field.
      const auto name = TextBytes(data, 24, false);
      const auto qty = data.ConsumeIntegralInRange<std::int64_t>(-9'999'999'999, 9'999'999'999);
      const auto price = data.ConsumeIntegralInRange<std::int64_t>(-99'999'999, 99'999'999);
      const auto rabat = data.ConsumeIntegralInRange<std::int64_t>(-999'999, 999'999);
      const int point = data.ConsumeIntegralInRange(1, 4);
      const int stock = data.ConsumeIntegralInRange(0, 15);
      const int tax = data.ConsumeIntegralInRange(0, 15);
      const int pay = data.ConsumeIntegralInRange(1, 5);
      // The quantity is sent as whole thousandths, cut towards zero: 1.2345 is drawn as 12345 and
      // sent as 1234.
      const auto qtySent = RegisterAmount(qty / 10 * 10000);
      // The price is scaled by the decimal point and then loses its fraction: 12.5 is sent as 12
      // with point 1, but as 1250 with point 3.
      const auto priceSent = RegisterAmount(price * PowerOfTen(point - 1) / 10000 * 10000);
      // The discount is sent in whole hundredths with its sign turned: 1.2345 becomes -123.
      const auto discountSent = RegisterAmount(-(rabat / 100) * 10000);
      // At the ends of the ranges drawn the texts just fill their fields: -999999999 takes 10,
      // -9999999 takes 8 and -9999 takes 5. Wider ranges would make this drop commands.
      if (qtySent.size() > 10 || priceSent.size() > 8 || discountSent.size() > 5)
        return std::nullopt;
      char groups[16];
      // Both groups are at most 15 and so take one hex digit each. Tax 10, stock 0 and point 2
      // give "A0012", which can be split in only one way.
      std::snprintf(groups, sizeof groups, "%X%X01%X", tax, stock, point);
      // The line has quantity before price and stock before tax; the frame has both pairs the
      // other way round.
      const auto line = head(mode) + code + ";" + std::to_string(department) + ";" + name + ";" +
                        Written(qty) + ";" + Written(price) + ";" + Written(rabat) + ";" +
                        std::to_string(point) + ";" + std::to_string(stock) + ";" +
                        std::to_string(tax) + ";" + std::to_string(pay);
      if (line.size() > static_cast<std::size_t>(velmorat::kMaxCommandTail)) return std::nullopt;
      // The amounts go in already scaled and cut, by the same formulas as the expected texts; a
      // change to one must be made to the other.
      velmorat::CheckedArticle record;
      record.variant3 = mode == 3;
      record.cashNo = cash;
      record.code = std::string(13 - code.size(), ' ') + code;
      record.dep = department;
      record.name = Upper(name) + std::string(24 - name.size(), ' ');
      record.price = velmorat::MoneyValue{price * PowerOfTen(point - 1) / 10000 * 10000};
      record.qty = velmorat::MoneyValue{qty / 10 * 10000};
      record.discount = velmorat::MoneyValue{-(rabat / 100) * 10000};
      record.tg = tax;
      record.sg = stock;
      record.dp = point;
      record.pay = pay;
      return GeneratedCommand{line,
                              "article " + std::to_string(mode) + " " + PayName(pay) + " " +
                                  std::to_string(cash) + " " + code + " " +
                                  std::to_string(department) + " " + Printed(name) + "|" +
                                  priceSent + " " + qtySent + " " + discountSent + " " + groups,
                              {2, record}};
    }
  }
}

// The decoded fields in the words of GeneratedCommand::expected.
std::string Read(const sim::Decoded& decoded) {
  // The reason becomes part of the text compared, so a refused frame shows up as a mismatch that
  // explains itself.
  if (!decoded.ChecksOut()) return "refused: " + decoded.problem;
  const auto pay = [](const std::optional<sim::Payment>& payment) {
    return payment ? sim::PaymentName(payment->pay) : std::string("none");
  };
  if (const auto* line = std::get_if<sim::TextLine>(&decoded.body)) {
    return "text " + std::to_string(line->cash) + " " + line->message;
  }
  if (const auto* closing = std::get_if<sim::Closing>(&decoded.body)) {
    return "closing " + std::to_string(closing->cash) + " " + pay(closing->payment) + " " +
           closing->sum + " " + closing->decimalPointHex;
  }
  if (const auto* article = std::get_if<sim::Article>(&decoded.body)) {
    const int mode = article->payment ? article->payment->mode : 0;
    // Without a selector the frame does not tell mode 1 from mode 3.
    return "article " + (mode == 0 ? std::string("?") : std::to_string(mode)) + " " +
           pay(article->payment) + " " + std::to_string(article->cash) + " " + article->code + " " +
           std::to_string(article->department) + " " + article->name + "|" + article->price + " " +
           article->quantity + " " + article->discount + " " +
           (article->groupReadings.size() == 1 ? article->groupsField : "(groups ambiguous)");
  }
  return "nothing";
}

// The driver's frame for a command: its encoders' frame of the record. The
// command line that says the same must come to the same frame.
std::optional<velmorat::Text> DriverFrame(const GeneratedCommand& command) {
  // The record goes straight to the encoders, while the line also passes through the driver's
  // parsing, so a difference points to a fault on the way from text to record.
  const velmorat::Text frame = velmorat::CommandFrame(command.record);
  const auto plan = velmorat::PlanCommand(command.commandLine);
  const auto* transmission = std::get_if<velmorat::Transmission>(&plan);
  if (transmission == nullptr) return std::nullopt;
  if (transmission->frame != frame) {
    Finding("the command line and its record give different frames", command.commandLine);
  }
  return frame;
}

void CheckRoundTrip(FuzzedDataProvider& data) {
  const auto command = Generate(data);
  if (!command) return;
  const auto frame = DriverFrame(*command);
  // Generate has already left out what does not fit, so a command that arrives here must be sent.
  if (!frame) Finding("the driver sent nothing for a command that fits", command->commandLine);
  // The register cuts the stream at the CR: the frame must be one transmission.
  const auto split = sim::SplitTransmissions("", *frame + "\r");
  // The size is tested first, so front() is not called on an empty list.
  if (split.transmissions.size() != 1 || split.transmissions.front() != *frame) {
    Finding("the driver's frame is not one transmission", *frame);
  }
  auto expected = command->expected;
  const auto read = Read(sim::DecodeTransmission(*frame));
  // A pay of 5 sends no selector, so the mode is not in the frame.
  if (expected.starts_with("article ") && expected.find(" none ") != std::string::npos) {
    // Position 8 is the mode digit right after "article ". The name is upper-cased, so it cannot
    // itself supply the lower-case "none" searched for.
    expected.replace(8, 1, "?");
  }
  if (read != expected) {
    Finding("the register read other fields than the caller wrote", command->commandLine,
            "  read     " + read + "\n  expected " + expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The same input serves twice: first as raw bytes on the line, then as the source of choices for
  // a valid command. Random bytes seldom pass the length and checksum tests, so the second use is
  // what reaches the body layouts regularly.
  CheckDecoder(bytes);
  FuzzedDataProvider provider(data, size);
  CheckRoundTrip(provider);
  return 0;
}
