// The exit status a run ends with. By default a run that reaches its end
// exits 0 (1 when its failure record was lost, 2 for options it cannot
// read), as the point-of-sale programs that only look for "KASA.ERR"
// expect; with --exit-status (or VELMORAT_EXIT_STATUS=1) the status tells
// the outcome, in the codes of <sysexits.h> where one fits.
#pragma once

#include "app/ending.h"

namespace velmorat {

inline constexpr int kExitRefused = 65;         // EX_DATAERR: nothing sent
inline constexpr int kExitDeviceUnusable = 69;  // EX_UNAVAILABLE: nothing sent
inline constexpr int kExitNotAccepted = 74;     // EX_IOERR: sent, not taken

// The status that tells `outcome`.
int OutcomeExitStatus(RunOutcome outcome);

// The status the run exits with: the ending's own, or with `tellsOutcome`
// the one that tells its outcome.
int ExitStatusOf(const Ending& ending, bool tellsOutcome);

}  // namespace velmorat
