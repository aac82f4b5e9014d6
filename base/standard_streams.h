// Writing the process's standard output and standard error: bytes as they
// are (no line-end translation), and whatever the system refuses dropped.
//
// The caller's standard output or error may be a pipe that nobody reads,
// full or closed, or a terminal on hold: the text is then lost, never the
// run. On POSIX systems a write gives up once its stream has taken nothing
// for kStandardStreamStallMilliseconds, and at once when `endRequest` (a
// descriptor that turns readable when a signal asks the run to end; -1:
// none) is readable while the stream takes nothing. Both call only what a
// signal handler may (poll and write), so the fault report uses them too.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmorat {

inline constexpr int kStandardStreamStallMilliseconds = 500;
inline constexpr std::intptr_t kNoEndRequest = -1;

// Each returns whether every byte went out; once a stream gave up, a caller
// with more to write drops it too (StalledStream), so that a text of many
// writes to a full pipe costs one stall, not one per write.
bool WriteStandardOutput(std::string_view bytes, std::intptr_t endRequest = kNoEndRequest);

bool WriteStandardError(std::string_view bytes, std::intptr_t endRequest = kNoEndRequest);

// A standard stream written in many pieces: after the first piece that did
// not get through, the rest are dropped at once.
struct StalledStream {
  bool stalled = false;

  template <typename Writer>
  void Write(Writer&& write) {
    if (!stalled) stalled = !write();
  }
};

}  // namespace velmorat
