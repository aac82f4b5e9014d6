// lifecycle/: the start and end of a run.
//
// Offers the interrupt keys (interrupt_keys.h), the unexpected-failure
// report and the fault report (unexpected_failure.h), and the end of a run
// by a signal (end_signals.h): the
// handler, the run's phase that it reads, the default end of a run that
// owes nothing, and the holding of the ending signals for a step that must
// be seen whole. It stands on the console (console/); the clocks and the
// standard streams live in base/. It holds nothing of the failure record:
// the run leaves it (record/), and only the run moves the phase on.
//
// It never knows what the program says: no frames, no register, no command
// fields. It never shows or logs an ordinary failure, and it ends the
// process itself only from the fault report and from a signal's end.
#pragma once

#include "lifecycle/end_signals.h"
#include "lifecycle/interrupt_keys.h"
#include "lifecycle/unexpected_failure.h"
