// The run-time frame: everything around the program's own steps.
//
// Offers the console with its 80-column rule (console.h), the channel table
// with its buffered text-file channels (channels.h), the clocks (clock.h),
// and the start and end of a run: the interrupt keys, the unexpected-failure
// report and the fault report (run.h). The failure rule it works by lives
// in base/.
//
// It never knows what the program says: no frames, no register, no command
// fields. It never shows or logs an ordinary failure, and it never ends the
// process itself except from the fault report.
#pragma once

#include "lifecycle/channels.h"
#include "lifecycle/clock.h"
#include "lifecycle/console.h"
#include "lifecycle/run.h"
