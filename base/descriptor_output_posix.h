// Writing to a POSIX file descriptor for output that never fails: the
// standard streams (standard_streams.h) are written with these.
#pragma once

#include <optional>
#include <string_view>

#include "base/standard_streams.h"

namespace velmorat {

// Writes every byte, going on after a signal; whatever the system refuses
// is dropped. Calls nothing but write(2), so a signal handler may use it.
void WriteAllIgnoringErrors(int fd, std::string_view bytes);

// Writes like WriteAllIgnoringErrors, but gives up on what is left once the
// descriptor has taken nothing for `stallMilliseconds`, or at once when
// `endRequest` is readable while it takes nothing: a pipe that nobody
// reads, or a terminal on hold, never holds the run.
StreamWrite WriteAllWithinStall(int fd, std::string_view bytes, int stallMilliseconds,
                                std::optional<int> endRequest = std::nullopt);

}  // namespace velmorat
