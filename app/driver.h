// One run of the driver, from the command tail to the exit status.
//
// main() gathers what the process was given (arguments, environment,
// standard streams) into a DriverSetup and returns what RunDriver returns;
// tests call RunDriver directly with recorders in place of the streams.
//
// A run reads straight down: read the options (frontend/options.h); answer
// a question to the program, or plan the command (app/plan.h); carry out
// the plan, which for a transmission is the traced exchange (app/trace.h)
// or under --dry-run its report (app/dry_run.h); then decide the ending
// (app/ending.h) and carry it out.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/status_line.h"
#include "app/trace.h"
#include "console/console.h"
#include "serial/exchange.h"

namespace velmorat {

struct DriverSetup {
  std::vector<std::string> arguments;  // the program's arguments, without its name
  ConsoleDevice console;
  std::function<void(std::string_view)> writeError;  // one line per call, without line end
  // Whether `device` is where standard error goes: then standard error is
  // the register's line for a run on that device, and the run writes
  // nothing on it (its lines go to the trace only). Empty: never.
  std::function<bool(const std::string& device)> standardErrorIsDevice;
  // Lines for standard error that main() met before the run knew its port
  // (a trace file that cannot be opened); the run tells them first.
  std::vector<std::string> earlyErrorLines;
  TraceSink trace;               // empty: no trace
  bool inputIsTerminal = false;  // the failure report prompts only on a terminal
  ExchangeSetup exchange;
  // The line that shows a person how the wait goes, once the device is
  // known; empty: none.
  std::function<StatusLine(const std::string& device)> statusLine;
  TraceSink verbose;  // the trace's lines on standard error as they happen; empty: none
  // VELMORAT_EXIT_STATUS=1: as --exit-status, the exit status tells the
  // outcome (app/exit_status.h).
  bool exitStatusTellsOutcome = false;
  // The lines of --list-ports (app/machine.h); empty: none.
  std::function<std::vector<std::string>()> portList;
};

int RunDriver(const DriverSetup& setup);

}  // namespace velmorat
