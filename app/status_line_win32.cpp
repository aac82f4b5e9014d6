#include "app/status_line.h"

namespace velmorat {

// A console window shows the run's outcome; the waiting line is left to
// terminals on the other systems.
StatusLine StandardErrorStatusLine(const std::string&) { return {}; }

}  // namespace velmorat
