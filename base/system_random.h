// Bytes from the system's own source of randomness, for names that nobody
// else may guess ahead.
#pragma once

#include <cstddef>

#include "base/result.h"

namespace velmorat {

// Fills `bytes` with `count` random bytes, or gives back 68 "Device
// unavailable" when the system gives none at once (an old kernel, or one
// whose pool is not seeded yet). Never waits. Not for a signal handler.
Result<Done> FillWithSystemRandom(unsigned char* bytes, std::size_t count);

}  // namespace velmorat
