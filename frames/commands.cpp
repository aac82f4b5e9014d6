#include "frames/commands.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "frames/encoders.h"
#include "frames/money.h"
#include "frontend/numbers.h"
#include "base/failure.h"

namespace velmorat {

namespace {

int SmallIntegerField(const Text& text) { return RoundToInt16(ParseNumber(text)); }

// Small codes go to the register as the hex digits of their 16-bit pattern.
Text HexOfSmallInteger(int n) { return FormatHex(static_cast<std::uint16_t>(n)); }

// Reads an amount field as one step. An amount too large for the register's
// arithmetic would reach the register as 0 if the step were simply skipped.
std::optional<Refusal> ReadAmount(std::string_view field, const std::optional<Text>& text,
                                  MoneyValue& amount) {
  if (!text) return std::nullopt;
  const auto failure = Step([&] { amount = MoneyFromNumber(ParseNumber(*text)); });
  if (failure && failure->failure == failures::kOverflow) {
    return Refusal{std::string(field), *text, "is out of range for an amount"};
  }
  return std::nullopt;
}

// Rescales an amount as one step; skipping a failed scaling would send the
// amount unscaled, that is a different amount.
template <typename Scaling>
std::optional<Refusal> ScaleAmount(std::string_view field, const std::optional<Text>& text,
                                   Scaling&& scaling) {
  const auto failure = Step(std::forward<Scaling>(scaling));
  if (failure && failure->failure == failures::kOverflow) {
    return Refusal{std::string(field), text.value_or(Text{}),
                   "is out of range once scaled for the register"};
  }
  return std::nullopt;
}

// The amount field of the frame, unless its text would lose characters.
std::variant<Text, Refusal> AmountOrRefusal(std::string_view field,
                                            const std::optional<Text>& text, MoneyValue amount,
                                            int width) {
  if (!AmountFits(amount, width)) {
    return Refusal{std::string(field), text.value_or(Text{}),
                   "gives " + FormatMoney(amount).substr(amount.count < 0 ? 0 : 1) + ", which does not fit the register's field of " +
                       std::to_string(width) + " characters"};
  }
  return AmountField(amount, width);
}

// The payment selector byte: 0xAF to 0xDF for payments 1 to 4 in a closing
// and a mode 1 article, 0x1F to 0x4F in a mode 3 article; none for any
// other payment.
Text PaySelector(int pay, bool articleVariant3) {
  if (pay < 1 || pay > 4) return {};
  const int high = articleVariant3 ? pay : pay + 9;
  return Text(1, static_cast<char>(high * 16 + 0x0F));
}

}  // namespace

Text TextLineBody(const Text& line, FieldCursor cursor, int cashNo) {
  Text message;
  Step([&] {
    message = LeftPart(JoinText(Substring(line, cursor.p, kMessageWidth), Blanks(kMessageWidth)),
                       kMessageWidth);
  });
  Text body;
  Step([&] {
    body = JoinText(JoinText(Text{kTextLineCommand, kTextLineSelector}, CountField(cashNo, 4)),
                    ReverseText(message));
  });
  return body;
}

BodyResult ClosingBody(const Text& line, FieldCursor cursor, int cashNo) {
  Text body;
  Step([&] { body = JoinText(Text(1, kClosingCommand), CountField(cashNo, 4)); });

  int pay = 0;
  const auto payText = TakeField(line, cursor, FieldWay::kGuarded);
  if (!payText) return body;
  Step([&] { pay = SmallIntegerField(*payText); });

  MoneyValue sum;
  const auto sumText = TakeField(line, cursor, FieldWay::kGuardedOpenEnd);
  if (auto refusal = ReadAmount("sum", sumText, sum)) return *refusal;

  const Text selector = PaySelector(pay, false);

  int dp = 0;
  if (const auto dpText = TakeField(line, cursor, FieldWay::kGuardedOpenEnd)) {
    // The field counts the decimal point from 1; the register counts places.
    Step([&] { dp = RoundToInt16(ParseNumber(*dpText) - 1.0); });
  }
  if (ConditionHolds([&] { return dp >= 0; })) {
    if (auto refusal = ScaleAmount("sum", sumText, [&] { sum = ScaleMoney(sum, dp); })) {
      return *refusal;
    }
  }

  auto amount = AmountOrRefusal("sum", sumText, sum, 10);
  if (auto* refusal = std::get_if<Refusal>(&amount)) return *refusal;
  Step([&] {
    body = JoinText(JoinText(JoinText(body, selector), std::get<Text>(amount)),
                    HexOfSmallInteger(dp + 1));
  });
  return body;
}

BodyResult ArticleBody(const Text& line, FieldCursor cursor, int mode, int cashNo) {
  Text cod;
  if (const auto text = TakeField(line, cursor, FieldWay::kGuarded)) {
    Step([&] { cod = RightPart(JoinText(Blanks(kCodeWidth), *text), kCodeWidth); });
  }
  if (ConditionHolds([&] { return ParseNumber(cod) == 0; })) return QuietEnd{};

  int dep = 0;
  if (const auto text = TakeField(line, cursor, FieldWay::kGuarded)) {
    const auto failure = Step([&] { dep = SmallIntegerField(*text); });
    // The register's department field has two digits: anything else would
    // be cut ("123" to 12) or lose its sign ("-5" to 5).
    if ((failure && failure->failure == failures::kOverflow) || dep < 0 || dep > 99) {
      return Refusal{"dep", *text, "is outside the departments 0 to 99"};
    }
  }

  // An article line always carries 24 name characters, so that the fields
  // behind the name stay where the register reads them.
  Text name = Blanks(kNameWidth);
  if (const auto text = TakeField(line, cursor, FieldWay::kGuarded)) {
    Step([&] { name = LeftPart(JoinText(*text, Blanks(kNameWidth)), kNameWidth); });
  }

  MoneyValue qty;
  MoneyValue price;
  MoneyValue rabat;
  const auto qtyText = TakeField(line, cursor, FieldWay::kGuarded);
  if (auto refusal = ReadAmount("qty", qtyText, qty)) return *refusal;
  const auto priceText = TakeField(line, cursor, FieldWay::kGuarded);
  if (auto refusal = ReadAmount("price", priceText, price)) return *refusal;
  const auto rabatText = TakeField(line, cursor, FieldWay::kGuarded);
  if (auto refusal = ReadAmount("rabat", rabatText, rabat)) return *refusal;

  // dp and sg are taken unguarded: without a ";" behind them the step fails
  // and the next field starts over at position 1, which callers rely on.
  int dp = 0;
  if (const auto text = TakeField(line, cursor, FieldWay::kUnguarded)) {
    Step([&] { dp = SmallIntegerField(*text); });
  }
  if (ConditionHolds([&] { return dp == 0; })) dp = 1;
  int sg = 0;
  if (const auto text = TakeField(line, cursor, FieldWay::kUnguarded)) {
    Step([&] { sg = SmallIntegerField(*text); });
  }
  int tg = 0;
  if (const auto text = TakeField(line, cursor, FieldWay::kTwoCharacters)) {
    Step([&] { tg = SmallIntegerField(*text); });
  }
  int pay = 0;
  if (const auto text = TakeField(line, cursor, FieldWay::kTwoCharacters)) {
    Step([&] { pay = SmallIntegerField(*text); });
  }
  if (ConditionHolds([&] { return pay == 0; })) pay = 1;

  const Text selector = PaySelector(pay, mode == 3);
  Text dep2;
  Step([&] { dep2 = RightPart(JoinText("00", Substring(FormatInteger(dep), 2, 2)), 2); });

  const int priceScale = dp - 1 < 0 ? 0 : dp - 1;
  MoneyValue discount;
  if (auto refusal = ScaleAmount("qty", qtyText, [&] {
        qty = MoneyTruncate(MoneyTimes(qty, MoneyFromUnits(1000)));
      })) {
    return *refusal;
  }
  if (auto refusal =
          ScaleAmount("price", priceText, [&] { price = ScaleMoneyToWhole(price, priceScale); })) {
    return *refusal;
  }
  if (auto refusal = ScaleAmount("rabat", rabatText, [&] {
        discount = MoneyNegate(MoneyTruncate(MoneyTimes(rabat, MoneyFromUnits(100))));
      })) {
    return *refusal;
  }

  auto priceField = AmountOrRefusal("price", priceText, price, 8);
  if (auto* refusal = std::get_if<Refusal>(&priceField)) return *refusal;
  auto qtyField = AmountOrRefusal("qty", qtyText, qty, 10);
  if (auto* refusal = std::get_if<Refusal>(&qtyField)) return *refusal;
  auto discountField = AmountOrRefusal("rabat", rabatText, discount, 5);
  if (auto* refusal = std::get_if<Refusal>(&discountField)) return *refusal;

  Text body;
  Step([&] {
    body = Text(1, kArticleCommand) + selector + CountField(cashNo, 4) + ReverseText(cod) +
           "0000" + ReverseText(dep2) + ReverseText(name) + std::get<Text>(priceField) +
           std::get<Text>(qtyField) + HexOfSmallInteger(tg) + HexOfSmallInteger(sg) + "0" +
           "1" + HexOfSmallInteger(dp) + std::get<Text>(discountField);
  });
  return body;
}

}  // namespace velmorat
