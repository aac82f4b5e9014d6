// The process around one run: what the operating system hands over
// (arguments, environment, standard streams) and the exit status.
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/driver.h"
#include "app/ports.h"
#include "app/process.h"
#include "base/clock.h"
#include "lifecycle/run.h"
#include "lifecycle/run_end.h"
#include "serial/system_line.h"

namespace {

// Standard error and output as the run writes them: line by line, each
// within the streams' stall bound, and once a stream has stalled, the rest
// of what the run has for it dropped at once.
std::function<void(std::string_view)> ErrorLines() {
  return [stream = std::make_shared<velmorat::StalledStream>()](std::string_view line) {
    std::string text(line);
    text += '\n';
    stream->Write(
        [&] { return velmorat::WriteStandardError(text, velmorat::EndRequestWaitable()); });
  };
}

std::function<void(std::string_view)> OutputBytes() {
  return [stream = std::make_shared<velmorat::StalledStream>()](std::string_view bytes) {
    stream->Write(
        [&] { return velmorat::WriteStandardOutput(bytes, velmorat::EndRequestWaitable()); });
  };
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
    setup.console.write = OutputBytes();
    const char* terminal = std::getenv("TERM");
    setup.console.canClear = terminal == nullptr || std::string_view(terminal) != "dumb";
    setup.writeError = ErrorLines();
    setup.standardErrorIsDevice = velmorat::StandardErrorIsDevice;
    setup.inputIsTerminal = velmorat::StandardInputIsTerminal();
    setup.exchange.devices = velmorat::PortDevicesFromVariables(
        velmorat::NumberedVariables(velmorat::kPortVariablePrefix, velmorat::kHighestPort));
    setup.exchange.openLine = velmorat::OpenSystemLine;
    setup.exchange.clock = velmorat::MonotonicSeconds;
    // Every wait of the run ends at once when a signal asks it to end.
    setup.exchange.sleep = [](double seconds) { velmorat::WaitUnlessEndRequested(seconds); };
    setup.exchange.endRequested = velmorat::EndRequestSignal;
    setup.statusLine = velmorat::StandardErrorStatusLine;
    if (const char* traceFile = std::getenv("VELMORAT_TRACE"); traceFile && *traceFile) {
      velmorat::TraceOpening opened = velmorat::AppendingTraceFile(traceFile);
      if (const std::string* problem = std::get_if<std::string>(&opened)) {
        setup.earlyErrorLines.push_back(*problem);
      } else {
        setup.trace = std::get<velmorat::TraceSink>(std::move(opened));
      }
    }
  } catch (const std::bad_alloc&) {
    velmorat::WriteStandardOutput(velmorat::kFailedStartText);
    return velmorat::kExitUnexpectedFailure;
  }
  return velmorat::RunDriver(setup);
}
