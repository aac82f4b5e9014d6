// From the command tail to what the run does: show the usage screen, end
// quietly, refuse the command, or send a frame on a port. The tail is
// parsed into a record (frontend/), the record checked and encoded
// (frames/); nothing here touches the line.
#pragma once

#include <variant>

#include "base/text_type.h"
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

}  // namespace velmorat
