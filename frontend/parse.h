// Parse: the command tail read into a command record, field by field, the
// way each field is taken.
//
// Reading never refuses anything: a field that does not read as a number is
// recorded as such, with its text, and the check decides what follows.
#pragma once

#include <variant>

#include "base/text_type.h"
#include "frontend/command_record.h"

namespace velmorat {

// "?" anywhere, or an empty line: the usage screen instead of a command.
struct ShowUsage {
  // The line held a ";" as well: a command with a "?" in it (a message
  // "ANY QUESTIONS?"), which is not sent.
  bool commandGiven = false;
};

using ParsedLine = std::variant<ShowUsage, CommandRecord>;

// Reads the command tail: CommandLine, then the leading fields Mode, port
// and cashNo, then the fields of the mode's command, each the way that the
// command takes it. Stops where the run would end quietly (a zero port,
// cashNo or code). A tail past the limit is recorded with its length only.
ParsedLine ParseCommandLine(const Text& tail);

}  // namespace velmorat
