// The program around the folders: one run from the command tail to the
// exit status (driver.h), the way from the command tail to what is sent
// (plan.h: parse, check, encode), the trace of a run for the field
// (trace.h) and the waiting line for a person at a terminal (status_line.h).
//
// This is the only folder that knows the process: its arguments, its
// environment, its standard streams and its exit status (main.cpp and the
// process_*.cpp files). Everything below it is handed what it needs.
#pragma once

#include "app/driver.h"
#include "app/plan.h"
#include "app/status_line.h"
#include "app/trace.h"
