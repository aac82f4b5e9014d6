#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "lifecycle/console.h"
#include "lifecycle/descriptor_output.h"

namespace velmorat {

namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

}  // namespace

ConsoleDevice StandardOutputConsole() {
  ConsoleDevice device;
  device.isTerminal = ::isatty(STDOUT_FILENO) == 1;
  // The console never fails: whatever the system refuses is dropped.
  device.write = [](std::string_view bytes) { WriteAllIgnoringErrors(STDOUT_FILENO, bytes); };
  return device;
}

void ClearConsole(Console& console) {
  // Redirected output is a record of what was shown; a clearing would only
  // put escape bytes into it.
  if (!console.device.isTerminal || !console.device.canClear) return;
  if (console.device.write) console.device.write(kClearScreen);
  console.column = 1;
}

}  // namespace velmorat
