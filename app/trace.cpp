#include "app/trace.h"

#include <cstdio>
#include <utility>

#include "app/trace_file.h"
#include "base/local_time.h"
#include "base/process_id.h"

namespace velmorat {

std::string HexBytes(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, hex.empty() ? "%02X" : " %02X", static_cast<unsigned char>(c));
    hex += two;
  }
  return hex;
}

std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
      quoted += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      quoted += escaped;
    }
  }
  return quoted + "\"";
}

TraceOpening AppendingTraceFile(const std::string& path) {
  TraceOpening opened = AppendingFile(path);
  if (const std::string* reason = std::get_if<std::string>(&opened)) {
    return "trace file " + path + " cannot be opened: " + *reason;
  }
  TraceSink append = std::get<TraceSink>(std::move(opened));
  const std::string prefix = " velmorat[" + std::to_string(CurrentProcessId()) + "] ";
  return TraceSink([append, prefix](std::string_view line) {
    std::string text = LocalTimestamp() + prefix;
    text += line;
    text += '\n';
    // A trace that cannot be written must not change the run.
    append(text);
  });
}

}  // namespace velmorat
