/*
 * Asks TerminalIsDevice whether the descriptor of standard output is the given device.
 */
#include <unistd.h>

#include <string>

#include "app/json_report.h"
#include "serial/line_posix.h"

namespace velmorat {

bool StandardOutputIsDevice(const std::string& device) {
  return TerminalIsDevice(STDOUT_FILENO, device);
}

}  // namespace velmorat
