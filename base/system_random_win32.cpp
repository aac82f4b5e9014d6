/*
 * Fills a buffer from the generator that Windows prefers, stopping at the first failure.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <climits>

#include "base/system_random.h"

namespace velmorat {

Result<Done> FillWithSystemRandom(unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    // The call takes a 32-bit count, so more than 4,294,967,295 bytes go in several parts.
    const ULONG part = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return Problem{failures::kDeviceUnavailable, "the system's randomness gives no bytes"};
    }
    bytes += part;
    count -= part;
  }
  return Done{};
}

}  // namespace velmorat
