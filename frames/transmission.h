// From a command line to what goes to the register: the usage screen, a
// quiet end, a refused command, or the frame to send on a port.
#pragma once

#include <variant>

#include "frames/commands.h"
#include "frontend/invocation.h"
#include "frontend/text.h"

namespace velmorat {

struct Transmission {
  int port = 0;  // as the caller wrote it; only 1 and 2 are served
  Text frame;    // the whole frame, without the CR the line adds
};

using CommandPlan = std::variant<ShowUsage, QuietEnd, Refusal, Transmission>;

// The body of the mode: 2 a text line, 0 a closing, 1 and 3 an article,
// and an empty body for any other mode (the register gets a bare frame).
BodyResult CommandBody(const LeadingFields& fields, const Text& commandLine);

// The whole way from CommandLine to the frame.
CommandPlan PlanCommand(const Text& commandLine);

}  // namespace velmorat
