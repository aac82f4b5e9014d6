#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "base/local_time.h"

namespace velmorat {

namespace {

constexpr std::uint64_t kFileTimeTicksPerMicrosecond = 10;
constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::string LocalTimestamp() {
  FILETIME universal{};
  ::GetSystemTimePreciseAsFileTime(&universal);
  FILETIME local{};
  SYSTEMTIME parts{};
  if (::FileTimeToLocalFileTime(&universal, &local) == 0 ||
      ::FileTimeToSystemTime(&local, &parts) == 0) {
    return "0000-00-00 00:00:00.000000";
  }
  const auto microseconds = static_cast<unsigned long>(Ticks(local) % kFileTimeTicksPerSecond /
                                                       kFileTimeTicksPerMicrosecond);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%06lu",
                static_cast<unsigned>(parts.wYear), static_cast<unsigned>(parts.wMonth),
                static_cast<unsigned>(parts.wDay), static_cast<unsigned>(parts.wHour),
                static_cast<unsigned>(parts.wMinute), static_cast<unsigned>(parts.wSecond),
                microseconds);
  return text;
}

}  // namespace velmorat
