#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/json_report.h"
#include "serial/line_posix.h"

namespace velmorat {

bool StandardOutputIsDevice(const std::string& device) {
  // Redirected to a file or a pipe, standard output is no device, and the
  // name need not be looked at.
  const std::vector<dev_t> identities = TerminalIdentities(STDOUT_FILENO);
  if (identities.empty()) return false;
  // A look at the name only: opening the device would raise its modem
  // lines.
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  return std::find(identities.begin(), identities.end(), node.st_rdev) != identities.end();
}

}  // namespace velmorat
