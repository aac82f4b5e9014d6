// The trace of a run, for the field: with VELMORAT_TRACE naming a file,
// every run appends what it did there, one timestamped line per event: the
// command line, the device opened or why not, every byte sent and
// received, each resend, the outcome and the exit status.
//
// Without a trace file nothing is written and nothing changes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace velmorat {

// Where trace lines go; empty when tracing is off.
using TraceSink = std::function<void(std::string_view line)>;

// A file opened for the trace, or the line that tells why it cannot be.
using TraceOpening = std::variant<TraceSink, std::string>;

// Lines appended to `path`, each prefixed with the local date and time (to
// the microsecond) and the process id, each written with one append so that
// runs tracing into the same file at once do not mix their lines. When the
// file cannot be opened: the problem, naming the file and the reason.
TraceOpening AppendingTraceFile(const std::string& path);

// Bytes as two-digit upper-case hex, separated by blanks.
std::string HexBytes(std::string_view bytes);

// A text quoted for a trace line: printable ASCII as it is, other bytes as
// \xHH.
std::string QuotedText(std::string_view text);

}  // namespace velmorat
