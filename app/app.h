// The program around the folders: one run from the command tail to the
// exit status (driver.h), and the trace of a run for the field (trace.h).
//
// This is the only folder that knows the process: its arguments, its
// environment, its standard streams and its exit status (main.cpp and the
// process_*.cpp files). Everything below it is handed what it needs.
#pragma once

#include "app/driver.h"
#include "app/trace.h"
