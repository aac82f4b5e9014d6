#include "app/exit_status.h"

namespace velmorat {

int OutcomeExitStatus(RunOutcome outcome) {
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
    case RunOutcome::kOptionsMistake:
      return kExitOptionsError;
  }
  return 0;
}

int ExitStatusOf(const Ending& ending, bool tellsOutcome) {
  return tellsOutcome ? OutcomeExitStatus(ending.outcome) : ending.exitStatus;
}

}  // namespace velmorat
