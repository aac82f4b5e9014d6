#include "app/status_line.h"

namespace velmorat {

// A console window shows the run's outcome; the waiting line is left to
// terminals on the other systems.
StatusLine StandardErrorStatusLine(const std::string&) { return {}; }

// Not told here: a console is no communications port, and a port that a
// caller put on standard error is held by that handle, so the driver's own
// open of it fails and no frame goes there; what standard error says then
// still reaches the port.
bool StandardErrorIsDevice(const std::string&) { return false; }

}  // namespace velmorat
