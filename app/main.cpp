// The process around one run: what the operating system hands over
// (arguments, environment, standard streams) and the exit status.
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "app/driver.h"
#include "lifecycle/run.h"

namespace {

std::string DevicePath(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

void WriteStandardError(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  velmorat::InstallFaultReport();
  const velmorat::InterruptKeysOff interruptKeysOff;
  velmorat::DriverSetup setup;
  try {
    setup.arguments.assign(argv + 1, argv + argc);
    setup.console = velmorat::StandardOutputConsole();
    setup.writeError = WriteStandardError;
    setup.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    setup.exchange.devices.com1 = DevicePath("VELMORAT_COM1", "/dev/ttyS0");
    setup.exchange.devices.com2 = DevicePath("VELMORAT_COM2", "/dev/ttyS1");
    if (const char* traceFile = std::getenv("VELMORAT_TRACE"); traceFile && *traceFile) {
      std::string problem;
      setup.trace = velmorat::AppendingTraceFile(traceFile, problem);
      if (!problem.empty()) WriteStandardError("velmorat: " + problem);
    }
  } catch (const std::bad_alloc&) {
    const std::string_view text = velmorat::kFailedStartText;
    [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
    return velmorat::kExitUnexpectedFailure;
  }
  return velmorat::RunDriver(setup);
}
