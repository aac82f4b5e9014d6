// One run of the driver, from the command tail to the exit status.
//
// main() hands DriveRun the gathering of what the process was given
// (arguments read into options, environment, standard streams) into a
// DriverSetup, and returns what DriveRun returns; tests call DriveRun with
// a setup of their own, recorders in place of the streams and a scripted
// line in place of the ports.
//
// A run reads straight down: take the options main() read
// (frontend/options.h); answer a question to the program, or plan the
// command (app/plan.h); carry out the plan, which for a transmission is the
// traced exchange (app/trace.h) and under --dry-run only its report
// (app/dry_run.h); then decide the ending (app/ending.h) and carry it out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/status_line.h"
#include "app/trace.h"
#include "console/console.h"
#include "frontend/options.h"
#include "protocol/exchange.h"

namespace velmorat {

// The program's arguments, without its name, and the options read from
// them once, or why they could not be read. The reading's views point into
// the arguments, which every copy shares.
struct ArgumentReading {
  std::shared_ptr<const std::vector<std::string>> arguments;
  OptionsReading options;
};

// What main() does once with the process's arguments, and a test with the
// arguments of the run it drives.
ArgumentReading ReadArguments(std::vector<std::string> arguments);

// Where the run speaks, and what it knows of where that is.
struct RunStreams {
  ConsoleDevice console;                             // standard output
  std::function<void(std::string_view)> writeError;  // one line per call, without line end
  // Whether `device` is where standard error goes: then standard error is
  // the register's line for a run on that device, and the run writes
  // nothing on it (its lines go to the trace only). Empty: never.
  std::function<bool(const std::string& device)> standardErrorIsDevice;
  // Lines for standard error that main() met before the run knew its port
  // (a trace file that cannot be opened); the run tells them first.
  std::vector<std::string> earlyErrorLines;
  TraceSink verbose;             // the trace's lines on standard error as they happen; empty: none
  bool inputIsTerminal = false;  // the failure report prompts only on a terminal
};

// What the run reaches the register through: the ports' devices, the line
// opener, the clock and the end request (the exchange's setup), the line
// that shows a person how the wait goes, and the ports the machine has.
struct RunPorts {
  ExchangeSetup exchange;
  // The waiting line, once the device is known; empty: none.
  std::function<StatusLine(const std::string& device)> statusLine;
  // The lines of --list-ports (app/port_list.h), with the device that -d
  // names if it names one; empty: none.
  std::function<std::vector<std::string>(const std::optional<std::string>& device)> portList;
};

struct DriverSetup {
  ArgumentReading arguments;  // none: as a run without arguments
  RunStreams streams;
  RunPorts ports;
  TraceSink trace;  // the trace file's lines; empty: no trace
  // VELMORAT_EXIT_STATUS=1: as --exit-status, the exit status tells the
  // outcome (app/ending.h).
  bool exitStatusTellsOutcome = false;
  // VELMORAT_CHARSET: the register's code page when --charset names none;
  // empty: unset.
  std::string charsetVariable;
};

// The run on `setup`. What it cannot recover from (memory) is caught here,
// once, and told with the unexpected-failure report.
int DriveRun(const DriverSetup& setup);

// The run on the setup that `gatherSetup` gathers from the process, under
// the same one catch: memory that runs out while the setup is gathered,
// before the run began, is told as a failed start.
int DriveRun(const std::function<DriverSetup()>& gatherSetup);

}  // namespace velmorat
