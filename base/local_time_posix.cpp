#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <ctime>

#include "base/local_time.h"

namespace velmorat {

std::string LocalTimestamp() {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  struct tm local {};
  const time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%06ld", static_cast<long>(now.tv_usec));
  return text;
}

}  // namespace velmorat
