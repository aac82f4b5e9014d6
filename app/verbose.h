// -v, --verbose: the trace's lines also on standard error as they happen,
// for a person watching a run at a terminal.
//
// Standard error may be a pipe that nobody reads: each line goes under the
// same no-progress bound as every line there (base/standard_streams.h), and
// once a line has waited out that bound the rest are dropped, so that the
// exchange is never held up more than once. Never on the register's own
// line: a line written there would reach the register.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/trace.h"
#include "serial/port_devices.h"

namespace velmorat {

struct VerboseWriter {
  std::function<void(std::string_view bytes)> write;  // standard error
  std::function<double()> clock;                      // monotonic seconds
  double stallSeconds = 0;  // a write that took this long drops the lines after it
};

// Each line as "velmorat: <line>" and a line end.
TraceSink VerboseTrace(VerboseWriter writer);

// Whether standard error is the device of one of `devices` or `device`.
bool StandardErrorIsARegistersLine(const PortDevices& devices, const std::string& device);

}  // namespace velmorat
