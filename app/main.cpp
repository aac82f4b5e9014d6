// The process around one run: what the operating system hands over
// (arguments, environment, standard streams) and the exit status.
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/driver.h"
#include "app/machine.h"
#include "app/ports.h"
#include "app/process.h"
#include "app/verbose.h"
#include "base/clock.h"
#include "frontend/options.h"
#include "lifecycle/run.h"
#include "lifecycle/run_end.h"
#include "serial/system_line.h"

namespace {

void WriteErrorLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  velmorat::WriteStandardError(text);
}

// VELMORAT_EXIT_STATUS: "1" turns the outcome statuses on; unset, empty or
// "0" leaves them off, and so does any other value, which the caller hears
// of: a typo must not pass for the default it falls back to.
bool ExitStatusFromVariable() {
  const char* value = std::getenv("VELMORAT_EXIT_STATUS");
  if (value == nullptr || *value == '\0' || std::string_view(value) == "0") return false;
  if (std::string_view(value) == "1") return true;
  WriteErrorLine(
      "velmorat: VELMORAT_EXIT_STATUS is neither 0 nor 1; the default exit statuses "
      "stay");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  velmorat::KeepStandardStreamsOpen();
  velmorat::InstallFaultReport();
  velmorat::InstallRunEndHandlers();
  const velmorat::InterruptKeysOff interruptKeysOff;
  velmorat::DriverSetup setup;
  try {
    setup.arguments.assign(argv + 1, argv + argc);
    // What the process itself needs of the options; the run reads them
    // again, and tells an error of them.
    const std::vector<std::string_view> arguments(setup.arguments.begin(), setup.arguments.end());
    const velmorat::OptionsReading reading = velmorat::ReadOptions(arguments);
    const velmorat::Options* options = std::get_if<velmorat::Options>(&reading);
    setup.console = velmorat::StandardOutputConsole();
    const char* terminal = std::getenv("TERM");
    setup.console.canClear = terminal == nullptr || std::string_view(terminal) != "dumb";
    setup.writeError = WriteErrorLine;
    setup.inputIsTerminal = velmorat::StandardInputIsTerminal();
    const std::map<int, std::string> variables =
        velmorat::NumberedVariables(velmorat::kPortVariablePrefix, velmorat::kHighestPort);
    setup.exchange.devices = velmorat::PortDevicesFromVariables(variables);
    setup.exchange.openLine = velmorat::OpenSystemLine;
    setup.exchange.clock = velmorat::MonotonicSeconds;
    setup.exchange.sleep = velmorat::SleepSeconds;
    setup.statusLine = velmorat::StandardErrorStatusLine;
    setup.exitStatusTellsOutcome = ExitStatusFromVariable();
    setup.portList = [variables] {
      return velmorat::PortListLines(
          velmorat::SerialDevicesOfThisMachine(),
          velmorat::NamedPorts(variables, velmorat::DefaultPortDevices()));
    };
    const char* traceVariable = std::getenv("VELMORAT_TRACE");
    const std::string traceFile = options && options->traceFile ? *options->traceFile
                                  : traceVariable               ? traceVariable
                                                                : "";
    if (!traceFile.empty()) {
      velmorat::TraceOpening opened = velmorat::AppendingTraceFile(traceFile);
      if (const std::string* problem = std::get_if<std::string>(&opened)) {
        WriteErrorLine("velmorat: " + *problem);
      } else {
        setup.trace = std::get<velmorat::TraceSink>(std::move(opened));
      }
    }
    if (options && options->verbose &&
        !velmorat::StandardErrorIsARegistersLine(setup.exchange.devices,
                                                 options->device.value_or(""))) {
      setup.verbose = velmorat::VerboseTrace(
          velmorat::VerboseWriter{velmorat::WriteStandardError, velmorat::MonotonicSeconds,
                                  velmorat::kStandardErrorStallMilliseconds / 1000.0});
    }
  } catch (const std::bad_alloc&) {
    velmorat::WriteStandardOutput(velmorat::kFailedStartText);
    return velmorat::kExitUnexpectedFailure;
  }
  return velmorat::RunDriver(setup);
}
