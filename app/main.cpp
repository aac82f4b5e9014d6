// The process around one run: what the operating system hands over
// (arguments, environment, standard streams) and the exit status.
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "app/process.h"
#include "lifecycle/run.h"
#include "lifecycle/run_end.h"
#include "serial/system_line.h"

namespace {

std::string DevicePath(const char* variable, const std::string& fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

void WriteErrorLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  velmorat::WriteStandardError(text);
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
    setup.console = velmorat::StandardOutputConsole();
    const char* terminal = std::getenv("TERM");
    setup.console.canClear = terminal == nullptr || std::string_view(terminal) != "dumb";
    setup.writeError = WriteErrorLine;
    setup.inputIsTerminal = velmorat::StandardInputIsTerminal();
    const velmorat::PortDevices defaults = velmorat::DefaultPortDevices();
    setup.exchange.devices.com1 = DevicePath("VELMORAT_COM1", defaults.com1);
    setup.exchange.devices.com2 = DevicePath("VELMORAT_COM2", defaults.com2);
    if (const char* traceFile = std::getenv("VELMORAT_TRACE"); traceFile && *traceFile) {
      std::string problem;
      setup.trace = velmorat::AppendingTraceFile(traceFile, problem);
      if (!problem.empty()) WriteErrorLine("velmorat: " + problem);
    }
  } catch (const std::bad_alloc&) {
    velmorat::WriteStandardOutput(velmorat::kFailedStartText);
    return velmorat::kExitUnexpectedFailure;
  }
  return velmorat::RunDriver(setup);
}
