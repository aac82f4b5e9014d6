// Writing the process's standard output and standard error: bytes as they
// are (no line-end translation), and whatever the system refuses dropped.
//
// The caller's standard output or error may be a pipe that nobody reads,
// full or closed, or a terminal on hold: the text is then lost, never the
// run. On POSIX systems a write gives up once its stream has taken nothing
// for kStandardStreamStallMilliseconds, and at once when `endRequest` (the
// waitable of base/end_request.h: a descriptor that turns readable when a
// signal asks the run to end; none: no such end) is readable while the
// stream takes nothing. Both call only what a signal handler may (poll and
// write), so the fault report uses them too; for that they tell how a write
// went by a plain status rather than a Result, whose Problem carries a text
// that a handler cannot make.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmorat {

inline constexpr int kStandardStreamStallMilliseconds = 500;

// How a write to a stream went.
enum class StreamWrite {
  kWhole,   // every byte went out
  kGaveUp,  // the stream stalled, refused or the run was asked to end: the rest is dropped
};

// Once a stream gave up, a caller with more to write drops it too
// (StalledStream), so that a text of many writes to a full pipe costs one
// stall, not one per write.
StreamWrite WriteStandardOutput(std::string_view bytes,
                                std::optional<std::intptr_t> endRequest = std::nullopt);

StreamWrite WriteStandardError(std::string_view bytes,
                               std::optional<std::intptr_t> endRequest = std::nullopt);

// A standard stream written in many pieces: after the first piece that did
// not get through, the rest are dropped at once.
struct StalledStream {
  bool stalled = false;

  template <typename Writer>
  void Write(Writer&& write) {
    if (!stalled) stalled = write() != StreamWrite::kWhole;
  }
};

}  // namespace velmorat
