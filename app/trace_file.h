// What the trace needs of the system: a file that takes whole lines as
// single appends, the local time and the process id.
#pragma once

#include <string>

#include "app/trace.h"

namespace velmorat {

// Opens `path` for appending, creating it when it does not exist. The sink
// writes each text it is given with one append, so that runs tracing into
// the same file at once do not mix their lines; a write that fails is
// dropped. Returns an empty sink and sets `reason` when the file cannot be
// opened.
TraceSink AppendingFile(const std::string& path, std::string& reason);

// The local date and time to the microsecond: "2024-03-01 09:15:02.123456".
std::string LocalTimestamp();

long ProcessId();

}  // namespace velmorat
