// The exit status a run ends with. By default a run that reaches its end
// exits 0 (1 when its failure record was lost), as the point-of-sale
// programs that only look for "KASA.ERR" expect; with --exit-status (or
// VELMORAT_EXIT_STATUS=1) the status tells the outcome, in the codes of
// <sysexits.h> where one fits.
#pragma once

#include <optional>
#include <string_view>

#include "app/ending.h"

namespace velmorat {

inline constexpr int kExitRefused = 65;         // EX_DATAERR: nothing sent
inline constexpr int kExitDeviceUnusable = 69;  // EX_UNAVAILABLE: nothing sent
inline constexpr int kExitNotAccepted = 74;     // EX_IOERR: sent, not taken
inline constexpr int kExitOptionsError = 2;     // the arguments could not be read

// The status that tells `outcome`, or nothing for an outcome this table
// does not know: such a run keeps its default status.
std::optional<int> OutcomeExitStatus(RunOutcome outcome);

// What the outcome statuses read beside the ending.
struct ExitFacts {
  bool tellsOutcome = false;   // --exit-status or VELMORAT_EXIT_STATUS=1
  bool portNotServed = false;  // the exchange found no device for the port
  // The command tail holds no ";": the register's reading ends it quietly,
  // yet no command was carried out.
  bool withoutSeparator = false;
};

// The status the run exits with. A port without a device, and a command
// without a single ";", refuse the command as surely as a bad field does,
// although nothing owes a record for them.
int ExitStatusOf(const Ending& ending, const ExitFacts& facts);

// Whether a command tail names no command at all: something written, but
// not one ";".
bool HoldsNoSeparator(std::string_view tail);

}  // namespace velmorat
