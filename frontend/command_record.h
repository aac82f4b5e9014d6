// The command line read into typed records: what the caller wrote for each
// field, and what the reading of each field came to.
//
// A record holds the readings of the command line and nothing more: which
// fields were read, their texts, their values and how each number field
// converted. Whether the command may go to the register is decided later,
// from the record, by the check of the frames folder.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "base/text_type.h"
#include "frontend/numbers.h"

namespace velmorat {

// Widths of the texts the register takes.
inline constexpr int kMessageWidth = 22;
inline constexpr int kCodeWidth = 13;
inline constexpr int kNameWidth = 24;

// One number field as the command line gave it.
struct NumberField {
  std::string_view name;  // the field's name on the usage screen: "Mode", "port", "qty", ...
  bool read = false;      // its way of taking a field took a text for it
  Text text;              // that text, as the caller wrote it (letters in their own case)
  NumberReading reading = NumberReading::kNumber;

  // Read, and holding more than blanks: only then did the caller write a
  // number that the register must receive as written.
  bool Written() const;
};

// A small integer field: its value as the run goes on with it, 0 when the
// field was not read or did not convert.
struct IntegerField {
  NumberField field;
  int value = 0;
  bool converted = true;  // false: the conversion (ParseNumber or the rounding) failed
};

// An amount field: ParseNumber's value, 0 when the field was not read or did
// not convert. The amount itself is formed when the command is checked.
struct AmountNumber {
  NumberField field;
  double number = 0.0;
};

inline NumberField NamedField(std::string_view name) {
  NumberField field;
  field.name = name;
  return field;
}

inline IntegerField NamedInteger(std::string_view name) {
  IntegerField integer;
  integer.field.name = name;
  return integer;
}

inline AmountNumber NamedAmount(std::string_view name) {
  AmountNumber amount;
  amount.field.name = name;
  return amount;
}

struct LeadingRecord {
  IntegerField mode = NamedInteger("Mode");
  IntegerField port = NamedInteger("port");
  IntegerField cashNo = NamedInteger("cashNo");
};

// Mode 2: the 22 characters after cashNo, ";" included, padded with blanks.
struct TextLineRecord {
  Text message;
};

// Mode 0. Without the ";" behind pay the closing carries no payment part,
// and the fields after pay are not read.
struct ClosingRecord {
  bool paymentGiven = false;
  IntegerField pay = NamedInteger("pay");  // payment selector
  AmountNumber sum = NamedAmount("sum");
  IntegerField places = NamedInteger("dp");  // the decimal-point field minus one
};

// Modes 1 and 3.
struct ArticleRecord {
  Text code;  // 13 characters, right-aligned
  NumberField codeAsNumber =
      NamedField("cod");  // the 13 characters, read as the code's zero test reads them
  IntegerField dep = NamedInteger("dep");
  Text name;  // 24 characters
  AmountNumber qty = NamedAmount("qty");
  AmountNumber price = NamedAmount("price");
  AmountNumber rabat = NamedAmount("rabat");
  IntegerField dp =
      NamedInteger("dp");  // decimal point: the price's decimals plus one; 0 counts as 1
  IntegerField sg = NamedInteger("sg");    // stock group
  IntegerField tg = NamedInteger("tg");    // tax group
  IntegerField pay = NamedInteger("pay");  // payment selector; 0 counts as 1
};

// A mode that names no command: the register gets a frame with an empty body.
struct NoCommandRecord {};

// Where the command line ended the run before anything was to be sent; the
// fields after that point were not read.
enum class QuietEndAt { kNowhere, kPort, kCashNo, kCode };

struct CommandRecord {
  int tailLength = 0;  // the command tail as given; past the limit nothing else is read
  bool fieldSeparatorGiven = false;  // the line holds a ";": it is a command at all
  LeadingRecord leading;
  QuietEndAt quietEnd = QuietEndAt::kNowhere;
  std::variant<NoCommandRecord, TextLineRecord, ClosingRecord, ArticleRecord> body;
};

}  // namespace velmorat
