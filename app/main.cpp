// The process around one run: what the operating system hands over
// (arguments, environment, standard streams) and the exit status.
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/driver.h"
#include "app/port_list.h"
#include "app/ports.h"
#include "app/process.h"
#include "app/verbose.h"
#include "base/clock.h"
#include "frontend/options.h"
#include "lifecycle/end_signals.h"
#include "lifecycle/interrupt_keys.h"
#include "lifecycle/unexpected_failure.h"
#include "serial/device_list.h"
#include "serial/system_line.h"

namespace {

// Standard error and output as the run writes them: line by line, each
// within the streams' stall bound, and once a stream has stalled, the rest
// of what the run has for it dropped at once.
// A request that the run end gives up a stalled write at once.
std::function<void(std::string_view)> ErrorLines(const velmorat::EndRequest& endRequest) {
  return [stream = std::make_shared<velmorat::StalledStream>(),
          waitable = endRequest.waitable](std::string_view line) {
    std::string text(line);
    text += '\n';
    stream->Write([&] { return velmorat::WriteStandardError(text, waitable); });
  };
}

std::function<void(std::string_view)> OutputBytes(const velmorat::EndRequest& endRequest) {
  return [stream = std::make_shared<velmorat::StalledStream>(),
          waitable = endRequest.waitable](std::string_view bytes) {
    stream->Write([&] { return velmorat::WriteStandardOutput(bytes, waitable); });
  };
}

// VELMORAT_EXIT_STATUS: "1" turns the outcome statuses on; unset, empty or
// "0" leaves them off, and so does any other value, which the caller hears
// of (`problem`): a typo must not pass for the default it falls back to.
struct ExitStatusSetting {
  bool tellsOutcome = false;
  std::optional<std::string> problem;
};

ExitStatusSetting ExitStatusFromVariable() {
  const char* value = std::getenv("VELMORAT_EXIT_STATUS");
  if (value == nullptr || *value == '\0' || std::string_view(value) == "0") return {};
  if (std::string_view(value) == "1") return {true, std::nullopt};
  return {false, "VELMORAT_EXIT_STATUS is neither 0 nor 1; the default exit statuses stay"};
}

}  // namespace

int main(int argc, char** argv) {
  velmorat::KeepStandardStreamsOpen();
  velmorat::InstallFaultReport();
  // The one end request of the process, handed down to every wait of the
  // run.
  const velmorat::EndRequest endRequest = velmorat::InstallEndSignalHandlers();
  const velmorat::InterruptKeysOff interruptKeysOff;
  velmorat::DriverSetup setup;
  try {
    // Read once: the process needs the trace file, -v and the device of the
    // options, the run all of them, and it tells an error of them.
    setup.arguments = velmorat::ReadArguments(std::vector<std::string>(argv + 1, argv + argc));
    const velmorat::Options* options = std::get_if<velmorat::Options>(&setup.arguments.options);
    setup.console = velmorat::StandardOutputConsole();
    setup.console.write = OutputBytes(endRequest);
    const char* terminal = std::getenv("TERM");
    setup.console.canClear = terminal == nullptr || std::string_view(terminal) != "dumb";
    setup.writeError = ErrorLines(endRequest);
    setup.standardErrorIsDevice = velmorat::StandardErrorIsDevice;
    setup.inputIsTerminal = velmorat::StandardInputIsTerminal();
    const std::map<int, std::string> variables =
        velmorat::NumberedVariables(velmorat::kPortVariablePrefix, velmorat::kHighestPort);
    setup.exchange.devices = velmorat::PortDevicesFromVariables(variables);
    setup.exchange.openLine = [endRequest](const std::string& device) {
      return velmorat::OpenSystemLine(device, endRequest);
    };
    setup.exchange.clock = velmorat::MonotonicSeconds;
    setup.exchange.endRequest = endRequest;
    setup.statusLine = velmorat::StandardErrorStatusLine;
    const ExitStatusSetting exitStatus = ExitStatusFromVariable();
    setup.exitStatusTellsOutcome = exitStatus.tellsOutcome;
    if (exitStatus.problem) setup.earlyErrorLines.push_back(*exitStatus.problem);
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
        setup.earlyErrorLines.push_back(*problem);
      } else {
        setup.trace = std::get<velmorat::TraceSink>(std::move(opened));
      }
    }
    if (options && options->verbose &&
        !velmorat::StandardErrorIsARegistersLine(setup.exchange.devices,
                                                 options->device.value_or(""))) {
      setup.verbose = velmorat::VerboseTrace(velmorat::VerboseWriter{
          [waitable = endRequest.waitable](std::string_view bytes) {
            velmorat::WriteStandardError(bytes, waitable);
          },
          velmorat::MonotonicSeconds, velmorat::kStandardStreamStallMilliseconds / 1000.0});
    }
  } catch (const std::bad_alloc&) {
    velmorat::WriteStandardOutput(velmorat::kFailedStartText);
    return velmorat::kExitUnexpectedFailure;
  }
  return velmorat::DriveRun(setup);
}
