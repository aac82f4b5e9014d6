#include "app/exit_status.h"

namespace velmorat {

std::optional<int> OutcomeExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kCarriedOut:
      return 0;
    case RunOutcome::kRefused:
      return kExitRefused;
    case RunOutcome::kDeviceUnusable:
      return kExitDeviceUnusable;
    case RunOutcome::kNotAccepted:
      return kExitNotAccepted;
    case RunOutcome::kRecordLost:
      return kExitRecordLost;
    default:
      // An outcome added later (a run ended by a signal) keeps its default
      // status until it is given one here.
      return std::nullopt;
  }
}

int ExitStatusOf(const Ending& ending, const ExitFacts& facts) {
  if (!facts.tellsOutcome) return ending.exitStatus;
  RunOutcome outcome = ending.outcome;
  if (outcome == RunOutcome::kCarriedOut && (facts.portNotServed || facts.withoutSeparator)) {
    outcome = RunOutcome::kRefused;
  }
  return OutcomeExitStatus(outcome).value_or(ending.exitStatus);
}

bool HoldsNoSeparator(std::string_view tail) {
  return tail.find_first_not_of(' ') != std::string_view::npos &&
         tail.find(';') == std::string_view::npos;
}

}  // namespace velmorat
