// The program around the folders: one run from the command tail to the
// exit status (driver.h), the way from the command tail to what is sent
// (plan.h: parse, check, encode), the ending of a run decided in one place
// (ending.h) with the dry run and the wiring check as courses of their own
// (dry_run.h, wiring_check.h) and the
// failure record that the caller looks for (record/failure_record.h), the
// ports as the environment names them (ports.h), the trace of a run for the
// field with the exchange's observer that traces it (trace.h), the waiting
// line for a person at a terminal (status_line.h), and the Problem of a
// setup step that cannot be done (setup_problem.h).
//
// This is the only folder that knows the process: its arguments, its
// environment, its exit status (main.cpp, process.h). The standard streams
// are reached only through what main() hands the run: the console, the
// error writer and the waiting line.
#pragma once

#include "app/driver.h"
#include "app/dry_run.h"
#include "app/ending.h"
#include "app/plan.h"
#include "app/ports.h"
#include "app/setup_problem.h"
#include "app/status_line.h"
#include "app/trace.h"
#include "app/wiring_check.h"
