// Start and end of a run: the interrupt keys, the normal end, the failed
// start and the unexpected-failure report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/exit_statuses.h"
#include "console/console.h"

namespace velmorat {

inline constexpr std::string_view kModuleName = "VELMORAT";

// The internal failures: never skipped, each ends the run with a report.
enum class InternalFailure {
  kStringSpaceCorrupt,
  kOutOfStackSpace,
  kDosMemoryArenaError,
  kFarHeapCorrupt,
};

std::string_view InternalFailureMessage(InternalFailure failure);

// Where an internal failure happened, shown as "XXXX:XXXX".
struct FailurePlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The text of the report up to and including its second CR LF.
std::string UnexpectedFailureText(InternalFailure failure, FailurePlace place);

// Writes the report, tells it to `writeError` (one line without line end,
// "velmorat: " before it; none: not told), closes the serial line
// (`closeLine`), prompts for a key when standard input and output are
// terminals, and returns the exit status 255.
int UnexpectedFailureReport(InternalFailure failure, FailurePlace place, Console& console,
                            const std::function<void()>& closeLine, bool inputIsTerminal,
                            const std::function<void(std::string_view)>& writeError = {});

// Whether the report of a fault also goes to standard error as one line.
// The run turns it off when standard error is the register's own line, on
// which a line would reach the register amid the frames; on until then.
void SetFaultReportOnStandardError(bool told);
bool FaultReportOnStandardError();

// Catches stack exhaustion (and other faults of the process itself) and
// turns it into the report with exit status 255. Installed once at start;
// later calls do nothing. The report of a fault is written from the signal
// handler: it neither closes the channels nor prompts for a key.
void InstallFaultReport();

// What the report of a fault does before it writes a byte: leave the
// failure record when the run owes one. The run (app/) sets it while it has
// a command to deliver or to refuse, and clears it once the register's ESC
// is taken, so that a run that dies of a fault never reads as accepted.
// Called from the fault handler on what is left of the process: only what
// a signal handler may call, nothing that allocates, waits or takes a lock.
// The hook itself is read once per fault; the context is the run's.
using FaultRecordHook = void (*)(void* context);
void SetFaultRecordHook(FaultRecordHook hook, void* context);

// Calls the hook set last, if any; for the fault handlers and the report
// of memory that ran out.
void LeaveRecordOnFault();

// What a failed start writes, without a line end before or after it.
inline constexpr std::string_view kFailedStartText = "Error during run-time initialization";

}  // namespace velmorat
