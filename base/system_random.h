// Bytes from the system's own source of randomness, for names that nobody
// else may guess ahead.
#pragma once

#include <cstddef>

namespace velmorat {

// Fills `bytes` with `count` random bytes; false when the system gives none.
// Not for a signal handler: it may wait until the system's source is ready.
bool FillWithSystemRandom(unsigned char* bytes, std::size_t count);

}  // namespace velmorat
