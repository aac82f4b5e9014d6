// The run-time frame: everything around the program's own steps.
//
// Offers the console with its 80-column rule (console.h), the clocks and the
// one Deadline
// of every bounded wait (clock.h), the failure record written so that a
// name holds it whole (failure_record.h), and the start and end of a run:
// the interrupt keys, the unexpected-failure report and the fault report
// (run.h), and the end of a run by a signal (run_end.h). The failure rule it
// works by lives in base/.
//
// It never knows what the program says: no frames, no register, no command
// fields. It never shows or logs an ordinary failure, and it ends the
// process itself only from the fault report and from a signal's end.
#pragma once

#include "lifecycle/clock.h"
#include "lifecycle/console.h"
#include "lifecycle/failure_record.h"
#include "lifecycle/run.h"
#include "lifecycle/run_end.h"
