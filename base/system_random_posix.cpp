#include <sys/random.h>

#include <cerrno>

#include "base/system_random.h"

namespace velmorat {

bool FillWithSystemRandom(unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t got = ::getrandom(bytes, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace velmorat
