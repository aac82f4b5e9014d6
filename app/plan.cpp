#include "app/plan.h"

#include "frames/commands.h"

namespace velmorat {

CommandPlan PlanCommand(const Text& tail) {
  const ParsedLine parsed = ParseCommandLine(tail);
  if (const auto* usage = std::get_if<ShowUsage>(&parsed)) return *usage;
  const CheckOutcome checked = CheckCommand(std::get<CommandRecord>(parsed));
  if (const auto* refusal = std::get_if<Refusal>(&checked)) return *refusal;
  if (std::holds_alternative<QuietEnd>(checked)) return QuietEnd{};
  const auto& command = std::get<CheckedCommand>(checked);
  return Transmission{command.port, CommandFrame(command), command};
}

}  // namespace velmorat
