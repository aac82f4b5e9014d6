// What the trace needs of the system: a file that takes whole lines as
// single appends (the local time and the process id come from base/), and
// that is never a device, a socket or a directory.
#pragma once

#include <string>
#include <string_view>

#include "app/trace.h"
#include "base/result.h"

namespace velmorat {

// Opens `path` for appending, creating it when it does not exist: a plain
// file, or a pipe. Nothing else at the name is opened at all; a symbolic
// link as the name's last component is not followed. The sink writes each
// text it is given with one append, so that runs tracing into the same file
// at once do not mix their lines; a write that fails is dropped. When the
// file cannot be opened: the problem, whose detail is the reason.
Result<TraceSink> AppendingFile(const std::string& path);

// What the trace refuses to be written to.
enum class TraceTarget {
  kSymbolicLink,
  kSocket,
  kCharacterDevice,
  kBlockDevice,
  kDirectory,
  kDeviceName,  // Windows: a name that the system gives to a device
  kOther,
};

// The reason told for a target the trace refuses.
inline std::string TraceTargetRefusal(TraceTarget target) {
  switch (target) {
    case TraceTarget::kSymbolicLink:
      return "a symbolic link, which the trace does not follow";
    case TraceTarget::kSocket:
      return "a socket";
    case TraceTarget::kCharacterDevice:
      return "a character device";
    case TraceTarget::kBlockDevice:
      return "a block device";
    case TraceTarget::kDirectory:
      return "a directory";
    case TraceTarget::kDeviceName:
      return "a device's name";
    case TraceTarget::kOther:
      break;
  }
  return "neither a plain file nor a pipe";
}

namespace trace_file_detail {

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

}  // namespace trace_file_detail

// Whether Windows takes `path` for a device, whatever directory it stands
// in: the device namespace (\\.\ and \\?\), or a last component that is
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 or LPT0 to LPT9 (and
// COM or LPT with a superscript 1, 2 or 3), in
// any case, also with an extension, trailing blanks or dots, or a colon.
// Portable, so that it is tested on every system.
inline bool IsWindowsDeviceName(std::string_view path) {
  using trace_file_detail::SameLetters;
  using trace_file_detail::Upper;
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
      (path[2] == '.' || path[2] == '?') && separator(path[3])) {
    return true;
  }
  std::size_t start = path.size();
  while (start > 0 && !separator(path[start - 1])) --start;
  std::string_view last = path.substr(start);
  // A drive's own current directory: "C:NUL".
  if (start == 0 && last.size() >= 2 && last[1] == ':' && Upper(last[0]) >= 'A' &&
      Upper(last[0]) <= 'Z') {
    last.remove_prefix(2);
  }
  if (const std::size_t dot = last.find_first_of(".:"); dot != std::string_view::npos) {
    last = last.substr(0, dot);
  }
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameLetters(last, device)) return true;
  }
  // The digits, and the superscript 1, 2 and 3 of the ANSI code page.
  const auto digit = [](char c) {
    return (c >= '0' && c <= '9') || c == '\xB9' || c == '\xB2' || c == '\xB3';
  };
  return last.size() == 4 &&
         (SameLetters(last.substr(0, 3), "COM") || SameLetters(last.substr(0, 3), "LPT")) &&
         digit(last[3]);
}

}  // namespace velmorat
