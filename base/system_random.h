// Bytes from the system's own source of randomness, for names that nobody
// else may guess ahead.
#pragma once

#include <cstddef>

namespace velmorat {

// Fills `bytes` with `count` random bytes; false when the system gives none
// at once (an old kernel, or one whose pool is not seeded yet). Never
// waits. Not for a signal handler.
bool FillWithSystemRandom(unsigned char* bytes, std::size_t count);

}  // namespace velmorat
