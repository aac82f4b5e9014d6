#include "frames/check.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "frontend/command_tail.h"

namespace velmorat {

namespace {

// Every reason a command is not sent, with what the caller is told. In a
// reason, {count} stands for a number the rule fills in and {amount} for
// the amount as the register would have read it.
enum class Rule {
  kCommandLineTooLong,
  kNoFieldSeparator,
  kNotANumber,
  kTypeMarkDoesNotFit,
  kOutOfRangeForField,
  kOutOfRangeForAmount,
  kOutsideDepartments,
  kCodeReadsAsZero,
  kOutOfRangeOnceScaled,
  kAmountWiderThanField,
};

struct RuleRow {
  Rule rule;
  std::string_view reason;
};

constexpr RuleRow kRules[] = {
    // Cutting the line could change an article, a price or a payment.
    {Rule::kCommandLineTooLong,
     "the command line has {count} bytes, more than the 126 the register takes"},
    // Every command has its fields; "HELLO" or "1" would end quietly, and
    // the caller would take the silence for a printed line.
    {Rule::kNoFieldSeparator, "no field separator in the command"},
    // "2,25", "5 PCS", "L" for 1: what ParseNumber leaves unread would
    // change the value.
    {Rule::kNotANumber, "is not a number"},
    {Rule::kTypeMarkDoesNotFit, "has a type mark that does not fit the number"},
    {Rule::kOutOfRangeForField, "is out of range for its field"},
    {Rule::kOutOfRangeForAmount, "is out of range for an amount"},
    // The register's department field has two digits: anything else would
    // be cut ("123" to 12) or lose its sign ("-5" to 5).
    {Rule::kOutsideDepartments, "is outside the departments 0 to 99"},
    // A code that reads as 0 ends the run without a word; one that reads
    // as 0 only because it is no number is a sale the caller meant.
    {Rule::kCodeReadsAsZero, "reads as code 0 because it is not a number"},
    // Skipping a failed scaling would send the amount unscaled.
    {Rule::kOutOfRangeOnceScaled, "is out of range once scaled for the register"},
    // The field would lose its sign or leading digits.
    {Rule::kAmountWiderThanField,
     "gives {amount}, which does not fit the register's field of {count} characters"},
};

std::string Filled(std::string reason, std::string_view placeholder, const std::string& value) {
  if (const auto at = reason.find(placeholder); at != std::string::npos) {
    reason.replace(at, placeholder.size(), value);
  }
  return reason;
}

Refusal Refuse(Rule rule, const NumberField* field, long count = 0, const Text& amount = {}) {
  const auto* row = std::find_if(std::begin(kRules), std::end(kRules),
                                 [rule](const RuleRow& r) { return r.rule == rule; });
  std::string reason = Filled(std::string(row->reason), "{count}", std::to_string(count));
  reason = Filled(std::move(reason), "{amount}", amount);
  if (field == nullptr) return Refusal{{}, {}, std::move(reason)};
  return Refusal{std::string(field->name), field->text, std::move(reason)};
}

// The rule a written number field breaks by its reading, if any.
std::optional<Rule> ReadingRule(const NumberField& field, Rule outOfRange) {
  if (!field.Written()) return std::nullopt;
  switch (field.reading) {
    case NumberReading::kNumber:
      return std::nullopt;
    case NumberReading::kNotWhollyANumber:
      return Rule::kNotANumber;
    case NumberReading::kTypeMismatch:
      return Rule::kTypeMarkDoesNotFit;
    case NumberReading::kBeyondDoubleRange:
      return outOfRange;
  }
  return std::nullopt;
}

std::optional<Refusal> IntegerRefusal(const IntegerField& integer) {
  const auto rule = ReadingRule(integer.field, Rule::kOutOfRangeForField);
  if (!rule) return std::nullopt;
  return Refuse(*rule, &integer.field);
}

// The amount the caller wrote, or the refusal of it: the check's decision,
// as CheckOutcome is.
std::variant<MoneyValue, Refusal> Amount(const AmountNumber& amount) {
  if (const auto rule = ReadingRule(amount.field, Rule::kOutOfRangeForAmount)) {
    return Refuse(*rule, &amount.field);
  }
  const Result<MoneyValue> money = MoneyFromNumber(amount.number);
  if (!money) return Refuse(Rule::kOutOfRangeForAmount, &amount.field);
  return *money;
}

std::optional<Refusal> FieldWidthRefusal(const NumberField& field, MoneyValue value, int width) {
  if (AmountFits(value, width)) return std::nullopt;
  const Text text = FormatMoney(value);
  return Refuse(Rule::kAmountWiderThanField, &field, width,
                value.count < 0 ? text : text.substr(1));
}

CheckOutcome CheckClosing(const ClosingRecord& closing, int cashNo) {
  CheckedClosing checked{cashNo, std::nullopt};
  if (!closing.paymentGiven) return CheckedCommand{0, checked};
  if (auto refusal = IntegerRefusal(closing.pay)) return *refusal;
  const auto read = Amount(closing.sum);
  if (const auto* refusal = std::get_if<Refusal>(&read)) return *refusal;
  if (auto refusal = IntegerRefusal(closing.places)) return *refusal;

  ClosingPayment payment{closing.pay.value, std::get<MoneyValue>(read), closing.places.value};
  // A negative count of places leaves the sum as written.
  if (payment.places >= 0) {
    const Result<MoneyValue> scaled = ScaleMoney(payment.sum, payment.places);
    if (!scaled) return Refuse(Rule::kOutOfRangeOnceScaled, &closing.sum.field);
    payment.sum = *scaled;
  }
  if (auto refusal = FieldWidthRefusal(closing.sum.field, payment.sum, kSumFieldWidth)) {
    return *refusal;
  }
  checked.payment = payment;
  return CheckedCommand{0, checked};
}

CheckOutcome CheckArticle(const ArticleRecord& article, int mode, int cashNo) {
  if (auto refusal = IntegerRefusal(article.dep)) {
    if (article.dep.field.reading == NumberReading::kBeyondDoubleRange) {
      return Refuse(Rule::kOutsideDepartments, &article.dep.field);
    }
    return *refusal;
  }
  if (article.dep.value < 0 || article.dep.value > 99) {
    return Refuse(Rule::kOutsideDepartments, &article.dep.field);
  }
  const auto qty = Amount(article.qty);
  if (const auto* refusal = std::get_if<Refusal>(&qty)) return *refusal;
  const auto price = Amount(article.price);
  if (const auto* refusal = std::get_if<Refusal>(&price)) return *refusal;
  const auto rabat = Amount(article.rabat);
  if (const auto* refusal = std::get_if<Refusal>(&rabat)) return *refusal;
  if (auto refusal = IntegerRefusal(article.dp)) return *refusal;
  if (auto refusal = IntegerRefusal(article.sg)) return *refusal;

  // Into the register's units, each amount cut toward zero.
  const Result<MoneyValue> qtyUnits = MoneyTimes(std::get<MoneyValue>(qty), kQtyUnitsPerWhole);
  if (!qtyUnits) return Refuse(Rule::kOutOfRangeOnceScaled, &article.qty.field);
  const Result<MoneyValue> priceUnits =
      ScaleMoneyToWhole(std::get<MoneyValue>(price), std::max(article.dp.value - 1, 0));
  if (!priceUnits) return Refuse(Rule::kOutOfRangeOnceScaled, &article.price.field);
  // A discount written as a negative number is sent as a positive one.
  const Result<MoneyValue> rabatUnits =
      MoneyTimes(std::get<MoneyValue>(rabat), kDiscountUnitsPerWhole);
  if (!rabatUnits) return Refuse(Rule::kOutOfRangeOnceScaled, &article.rabat.field);
  const Result<MoneyValue> discount = MoneyNegate(MoneyTruncate(*rabatUnits));
  if (!discount) return Refuse(Rule::kOutOfRangeOnceScaled, &article.rabat.field);

  CheckedArticle checked;
  checked.variant3 = mode == 3;
  checked.cashNo = cashNo;
  checked.code = article.code;
  checked.dep = article.dep.value;
  checked.name = article.name;
  checked.price = *priceUnits;
  checked.qty = MoneyTruncate(*qtyUnits);
  checked.discount = *discount;
  checked.tg = article.tg.value;
  checked.sg = article.sg.value;
  checked.dp = article.dp.value;
  checked.pay = article.pay.value;
  if (auto refusal = FieldWidthRefusal(article.price.field, checked.price, kPriceFieldWidth)) {
    return *refusal;
  }
  if (auto refusal = FieldWidthRefusal(article.qty.field, checked.qty, kQtyFieldWidth)) {
    return *refusal;
  }
  if (auto refusal =
          FieldWidthRefusal(article.rabat.field, checked.discount, kDiscountFieldWidth)) {
    return *refusal;
  }
  return CheckedCommand{0, checked};
}

}  // namespace

CheckOutcome CheckCommand(const CommandRecord& record) {
  if (record.tailLength > kMaxCommandTail) {
    return Refuse(Rule::kCommandLineTooLong, nullptr, record.tailLength);
  }
  if (!record.fieldSeparatorGiven) return Refuse(Rule::kNoFieldSeparator, nullptr);
  const LeadingRecord& leading = record.leading;
  if (auto refusal = IntegerRefusal(leading.mode)) return *refusal;
  if (auto refusal = IntegerRefusal(leading.port)) return *refusal;
  if (record.quietEnd == QuietEndAt::kPort) return QuietEnd{};
  if (auto refusal = IntegerRefusal(leading.cashNo)) return *refusal;
  if (record.quietEnd == QuietEndAt::kCashNo) return QuietEnd{};

  const int cashNo = leading.cashNo.value;
  CheckOutcome outcome = CheckedCommand{};
  if (const auto* text = std::get_if<TextLineRecord>(&record.body)) {
    outcome = CheckedCommand{0, CheckedTextLine{cashNo, text->message}};
  } else if (const auto* closing = std::get_if<ClosingRecord>(&record.body)) {
    outcome = CheckClosing(*closing, cashNo);
  } else if (const auto* article = std::get_if<ArticleRecord>(&record.body)) {
    if (record.quietEnd == QuietEndAt::kCode) {
      if (article->codeAsNumber.Written() &&
          article->codeAsNumber.reading != NumberReading::kNumber) {
        return Refuse(Rule::kCodeReadsAsZero, &article->codeAsNumber);
      }
      return QuietEnd{};
    }
    outcome = CheckArticle(*article, leading.mode.value, cashNo);
  }
  if (auto* checked = std::get_if<CheckedCommand>(&outcome)) checked->port = leading.port.value;
  return outcome;
}

}  // namespace velmorat
