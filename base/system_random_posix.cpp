#include <sys/random.h>

#include <cerrno>

#include "base/system_error_text.h"
#include "base/system_random.h"

namespace velmorat {

namespace {

// Bytes from the pool before it is fully seeded, which kernels since 5.6
// give; older ones refuse the flag.
#ifndef GRND_INSECURE
constexpr unsigned kInsecure = 0x0004;
#else
constexpr unsigned kInsecure = GRND_INSECURE;
#endif

}  // namespace

// Never waits: a run started early at boot, before the system's pool is
// seeded, must not hang on it.
Result<Done> FillWithSystemRandom(unsigned char* bytes, std::size_t count) {
  unsigned flags = GRND_NONBLOCK;
  while (count > 0) {
    const ssize_t got = ::getrandom(bytes, count, flags);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN && flags == GRND_NONBLOCK) {
      flags = kInsecure;
      continue;
    }
    if (got <= 0) {
      return Problem{failures::kDeviceUnavailable,
                     "the system's randomness: " + SystemErrorText(got < 0 ? errno : EIO)};
    }
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return Done{};
}

}  // namespace velmorat
