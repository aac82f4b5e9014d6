// From the command tail to what the run does: show the usage screen, end
// quietly, refuse the command, or send a frame on a port. The tail is
// parsed into a record (frontend/), the record checked and encoded
// (frames/); nothing here touches the line.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/text_type.h"
#include "charset/charset.h"
#include "frames/check.h"
#include "frames/checked_command.h"
#include "frontend/parse.h"

namespace velmorat {

struct Transmission {
  int port = 0;  // as the caller wrote it; the exchange decides which ports it serves
  Text frame;    // the whole frame, without the CR the line adds
  CheckedCommand command = {};  // what the frame says, as the check let it through
};

using CommandPlan = std::variant<ShowUsage, QuietEnd, Refusal, Transmission>;

CommandPlan PlanCommand(const Text& tail);

// The register's code page, from --charset or else VELMORAT_CHARSET.
struct CodePageChoice {
  std::optional<CodePage> page;  // none: the tail's bytes pass as written
  // VELMORAT_CHARSET named no code page: a command is refused rather than
  // sent unconverted, which would print garbage on a fiscal receipt.
  std::string unknownVariable;
};

// --charset wins over VELMORAT_CHARSET; an empty variable is no choice.
// The option's name is one FindCodePage knows (the options read it so).
CodePageChoice ChooseCodePage(const std::optional<std::string>& option,
                              const std::string& variable);

// The tail in the bytes the register takes: as written without a code
// page, else converted (frontend/command_tail.h), or why it cannot go.
std::variant<Text, Refusal> TailForTheRegister(const Text& tail, const CodePageChoice& choice);

// The tail turned into the register's bytes, then planned as PlanCommand
// plans those bytes.
CommandPlan PlanCommand(const Text& tail, const CodePageChoice& choice);

}  // namespace velmorat
