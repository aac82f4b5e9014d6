// Check: decides from a command record whether the command goes to the
// register, and if so in which units.
//
// The register must receive every value as the caller wrote it. A command
// is refused instead (nothing sent, the caller told) when a number field the
// caller wrote is not wholly a number or does not convert, when an amount
// leaves the register's arithmetic or its field, when a department has
// more than two digits, or when the command line is too long to pass
// uncut. The rules are looked at in the order in which the command line is
// read, so that a quiet end reached before a field wins over that field.
#pragma once

#include <string>
#include <variant>

#include "base/text_type.h"
#include "frames/checked_command.h"
#include "frontend/command_record.h"

namespace velmorat {

// Why a command is not sent: the field as the caller wrote it, and what is
// wrong with it. `field` is empty for a rule about the whole command line.
struct Refusal {
  std::string field;
  Text text;
  std::string reason;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// Nothing to send and nothing wrong: a zero port, cashNo or code.
struct QuietEnd {};

// A variant, no Result: a refusal is the check's decision, and the check itself cannot fail.
using CheckOutcome = std::variant<CheckedCommand, QuietEnd, Refusal>;

CheckOutcome CheckCommand(const CommandRecord& record);

}  // namespace velmorat
