// A command that the check let through: every value in the register's own
// units, every amount known to fit its field. Encoding it cannot fail.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "base/text_type.h"
#include "frames/money.h"

namespace velmorat {

// Widths of the register's number fields.
inline constexpr int kCashNoDigits = 4;
inline constexpr int kDepartmentDigits = 2;
inline constexpr int kSumFieldWidth = 10;
inline constexpr int kPriceFieldWidth = 8;
inline constexpr int kQtyFieldWidth = 10;
inline constexpr int kDiscountFieldWidth = 5;

// The register's units: the quantity in thousandths, the discount in
// hundredths.
inline constexpr MoneyValue kQtyUnitsPerWhole = MoneyFromUnits(1000);
inline constexpr MoneyValue kDiscountUnitsPerWhole = MoneyFromUnits(100);

// Mode 2.
struct CheckedTextLine {
  int cashNo = 0;
  Text message;  // exactly the message width
};

struct ClosingPayment {
  int pay = 0;     // 1 to 4 choose a selector byte; any other sends none
  MoneyValue sum;  // scaled to `places` decimals when `places` is 0 or more
  int places = 0;  // the decimal-point field minus one
};

// Mode 0.
struct CheckedClosing {
  int cashNo = 0;
  std::optional<ClosingPayment> payment;
};

// Modes 1 and 3.
struct CheckedArticle {
  bool variant3 = false;  // mode 3: the same body with other selector bytes
  int cashNo = 0;
  Text code;            // exactly the code width
  int dep = 0;          // 0 to 99
  Text name;            // exactly the name width
  MoneyValue price;     // whole units of the price with dp - 1 decimals
  MoneyValue qty;       // whole thousandths
  MoneyValue discount;  // whole hundredths, the sign the register reads
  int tg = 0;           // tax group
  int sg = 0;           // stock group
  int dp = 1;           // decimal point: the price's decimals plus one
  int pay = 1;          // payment selector
};

// A mode that names no command.
struct EmptyCommand {};

struct CheckedCommand {
  int port = 0;
  std::variant<EmptyCommand, CheckedTextLine, CheckedClosing, CheckedArticle> command;
};

}  // namespace velmorat
