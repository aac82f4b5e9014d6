// lifecycle/: the start and end of a run.
//
// Offers the interrupt keys, the unexpected-failure report and the fault
// report (run.h), and the end of a run by a signal (run_end.h). It stands on
// the console (console/) and the failure record (record/); the clocks and
// the standard streams live in base/.
//
// It never knows what the program says: no frames, no register, no command
// fields. It never shows or logs an ordinary failure, and it ends the
// process itself only from the fault report and from a signal's end.
#pragma once

#include "lifecycle/run.h"
#include "lifecycle/run_end.h"
