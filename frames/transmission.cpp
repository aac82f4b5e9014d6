/*
 * Decides from a command line what, if anything, goes to the register. PlanCommand reads the
 * leading fields first, has the body built for their mode, and frames it last; an early outcome of
 * one stage ends the plan before the next runs.
 */
#include "frames/transmission.h"

#include "frames/encoders.h"
#include "base/failure.h"

namespace velmorat {

BodyResult CommandBody(const LeadingFields& fields, const Text& commandLine) {
  switch (fields.mode) {
    case 2: return TextLineBody(commandLine, fields.cursor, fields.cashNo);
    case 0: return ClosingBody(commandLine, fields.cursor, fields.cashNo);
    case 1:
    case 3: return ArticleBody(commandLine, fields.cursor, fields.mode, fields.cashNo);
    default: return Text{};
  }
}

CommandPlan PlanCommand(const Text& commandLine) {
  const StartDecision start = ReadLeadingFields(commandLine);
  if (std::holds_alternative<ShowUsage>(start)) return ShowUsage{};
  if (std::holds_alternative<QuietEnd>(start)) return QuietEnd{};
  const auto& fields = std::get<LeadingFields>(start);

  BodyResult body = CommandBody(fields, commandLine);
  // Both other outcomes must be gone before the frame is built, since std::get<Text> throws on
  // them.
  if (std::holds_alternative<QuietEnd>(body)) return QuietEnd{};
  if (auto* refusal = std::get_if<Refusal>(&body)) return *refusal;
  Transmission transmission{fields.port, {}};
  Step([&] { transmission.frame = BuildFrame(std::get<Text>(body)); });
  return transmission;
}

}  // namespace velmorat
