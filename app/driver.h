// One run of the driver, from the command tail to the exit status.
//
// main() gathers what the process was given (arguments, environment,
// standard streams) into a DriverSetup and returns what RunDriver returns;
// tests call RunDriver directly with recorders in place of the streams.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/status_line.h"
#include "app/trace.h"
#include "console/console.h"
#include "lifecycle/channels.h"
#include "serial/exchange.h"

namespace velmorat {

// Exit status of a run whose failure could not be recorded: the caller
// would otherwise read the missing "KASA.ERR" as success.
inline constexpr int kExitRecordLost = 1;

inline constexpr std::string_view kFailureRecordName = "KASA.ERR";
inline constexpr int kFailureRecordCode = 20;

struct DriverSetup {
  std::vector<std::string> arguments;  // the program's arguments, without its name
  ConsoleDevice console;
  std::function<void(std::string_view)> writeError;  // one line per call, without line end
  TraceSink trace;                                   // empty: no trace
  bool inputIsTerminal = false;  // the failure report prompts only on a terminal
  ExchangeSetup exchange;
  // The line that shows a person how the wait goes, once the device is
  // open; empty: none.
  std::function<StatusLine(const std::string& device)> statusLine;
};

// What the caller is told at once when the device of a port cannot be
// used: the port, then the device and the reason (`detail`, as the line's
// open gives it: the device, ": ", the reason, with a hint where the reason
// is the usual one).
std::string DeviceProblemLine(int port, const std::string& detail);

int RunDriver(const DriverSetup& setup);

// The environment variable that names the device of `port`: VELMORAT_COM1,
// VELMORAT_COM2, ...
inline constexpr std::string_view kPortVariablePrefix = "VELMORAT_COM";
std::string PortVariable(int port);

// Writes the failure record "KASA.ERR" so that the name holds the whole
// record and nothing else is written through it (lifecycle/failure_record.h).
// Returns a one-line reason when the record could not be written.
std::optional<std::string> WriteFailureRecord();

}  // namespace velmorat
