// What the trace needs of the system: a file that takes whole lines as
// single appends (the local time and the process id come from base/).
#pragma once

#include <string>

#include "app/trace.h"

namespace velmorat {

// Opens `path` for appending, creating it when it does not exist. The sink
// writes each text it is given with one append, so that runs tracing into
// the same file at once do not mix their lines; a write that fails is
// dropped. When the file cannot be opened: the reason.
TraceOpening AppendingFile(const std::string& path);

}  // namespace velmorat
