// The process around one run: what the operating system hands over
// (arguments, environment, standard streams) and the exit status.
#include <cstdlib>
#include <functional>
#include <memory>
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
#include "app/setup_problem.h"
#include "app/trace.h"
#include "app/verbose.h"
#include "base/clock.h"
#include "base/result.h"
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
// of (the problem): a typo must not pass for the default it falls back to.
velmorat::Result<bool> ExitStatusFromVariable() {
  const char* value = std::getenv("VELMORAT_EXIT_STATUS");
  if (value == nullptr || *value == '\0' || std::string_view(value) == "0") return false;
  if (std::string_view(value) == "1") return true;
  return velmorat::SetupProblem(
      "VELMORAT_EXIT_STATUS is neither 0 nor 1; the default exit statuses stay");
}

// What the run is handed of the process: its arguments read once (the
// process needs the trace file, -v and the device of the options, the run
// all of them, and it tells an error of them), its standard streams, the
// ports as the environment names them and the system's line behind them,
// and the trace.
velmorat::DriverSetup GatherSetup(int argc, char** argv, const velmorat::EndRequest& endRequest) {
  velmorat::DriverSetup setup;
  setup.arguments = velmorat::ReadArguments(std::vector<std::string>(argv + 1, argv + argc));
  const velmorat::Options* options = std::get_if<velmorat::Options>(&setup.arguments.options);
  if (const char* charset = std::getenv("VELMORAT_CHARSET")) setup.charsetVariable = charset;
  // Under a code page the command is UTF-8: read again from where the
  // system keeps it so, when argv does not.
  if (options && (options->charset || !setup.charsetVariable.empty())) {
    if (std::optional<std::vector<std::string>> utf8 = velmorat::ArgumentsInUtf8(argc, argv)) {
      setup.arguments = velmorat::ReadArguments(std::move(*utf8));
      options = std::get_if<velmorat::Options>(&setup.arguments.options);
    }
  }

  velmorat::RunStreams& streams = setup.streams;
  streams.console = velmorat::StandardOutputConsole();
  streams.console.write = OutputBytes(endRequest);
  const char* terminal = std::getenv("TERM");
  streams.console.canClear = terminal == nullptr || std::string_view(terminal) != "dumb";
  streams.writeError = ErrorLines(endRequest);
  streams.standardErrorIsDevice = velmorat::StandardErrorIsDevice;
  streams.inputIsTerminal = velmorat::StandardInputIsTerminal();

  velmorat::RunPorts& ports = setup.ports;
  const std::map<int, std::string> variables =
      velmorat::NumberedVariables(velmorat::kPortVariablePrefix, velmorat::kHighestPort);
  ports.exchange.devices = velmorat::PortDevicesFromVariables(variables);
  ports.exchange.openLine = [endRequest](const std::string& device,
                                         const velmorat::PortHeldNotice& held) {
    return velmorat::OpenSystemLine(device, endRequest, held);
  };
  ports.exchange.clock = velmorat::MonotonicSeconds;
  ports.exchange.endRequest = endRequest;
  ports.statusLine = velmorat::StandardErrorStatusLine;
  ports.portList = [variables](const std::optional<std::string>& device) {
    std::vector<velmorat::NamedPort> named =
        velmorat::NamedPorts(variables, velmorat::DefaultPortDevices());
    if (device) named.push_back(velmorat::DevicePort(*device));
    return velmorat::PortListLines(velmorat::SerialDevicesOfThisMachine(), named);
  };

  const velmorat::Result<bool> exitStatus = ExitStatusFromVariable();
  setup.exitStatusTellsOutcome = exitStatus && *exitStatus;
  if (!exitStatus) streams.earlyErrorLines.push_back(exitStatus.problem().detail);

  const char* traceVariable = std::getenv("VELMORAT_TRACE");
  const std::string traceFile = options && options->traceFile ? *options->traceFile
                                : traceVariable               ? traceVariable
                                                              : "";
  if (!traceFile.empty()) {
    velmorat::Result<velmorat::TraceSink> opened = velmorat::AppendingTraceFile(traceFile);
    if (opened) {
      setup.trace = std::move(*opened);
    } else {
      streams.earlyErrorLines.push_back(opened.problem().detail);
    }
  }
  if (options && options->verbose &&
      !velmorat::StandardErrorIsARegistersLine(ports.exchange.devices,
                                               options->device.value_or(""))) {
    streams.verbose = velmorat::VerboseTrace(velmorat::VerboseWriter{
        [waitable = endRequest.waitable](std::string_view bytes) {
          velmorat::WriteStandardError(bytes, waitable);
        },
        velmorat::MonotonicSeconds, velmorat::kStandardStreamStallMilliseconds / 1000.0});
  }
  return setup;
}

}  // namespace

int main(int argc, char** argv) {
  velmorat::KeepStandardStreamsOpen();
  velmorat::InstallFaultReport();
  // The one end request of the process, handed down to every wait of the
  // run.
  const velmorat::EndRequest endRequest = velmorat::InstallEndSignalHandlers();
  const velmorat::InterruptKeysOff interruptKeysOff;
  return velmorat::DriveRun([&] { return GatherSetup(argc, argv, endRequest); });
}
