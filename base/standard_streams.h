// Writing the process's standard output and standard error: bytes as they
// are (no line-end translation), and whatever the system refuses dropped.
#pragma once

#include <string_view>

namespace velmorat {

// How long standard error may take nothing before the rest of a line is
// dropped (on POSIX systems).
inline constexpr int kStandardErrorStallMilliseconds = 500;

// Waits for as long as standard output takes the bytes. Calls only the
// system's own write, so a signal handler or a fault report may use it.
void WriteStandardOutput(std::string_view bytes);

// The caller's standard error may be a pipe that nobody reads, full or
// closed: the line is then lost, never the run. On POSIX systems the write
// gives up once standard error has taken nothing for
// kStandardErrorStallMilliseconds; on Windows it waits as standard output
// does.
void WriteStandardError(std::string_view bytes);

}  // namespace velmorat
