#include "app/json_report.h"

namespace velmorat {

// Not told here, as for standard error (app/status_line_win32.cpp): a port
// that a caller put on standard output is held by that handle, so the
// driver's own open of it fails and no frame goes there.
bool StandardOutputIsDevice(const std::string&) { return false; }

}  // namespace velmorat
