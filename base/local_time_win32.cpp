#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "base/local_time.h"

namespace velmorat {

namespace {

constexpr std::uint64_t kFileTimeTicksPerMicrosecond = 10;
constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;
// 1601-01-01, where file times count from, to 1970-01-01.
constexpr std::uint64_t kFileTimeSecondsBefore1970 = 11'644'473'600;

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

long LocalUtcOffsetSeconds() {
  FILETIME universal{};
  ::GetSystemTimeAsFileTime(&universal);
  FILETIME local{};
  if (::FileTimeToLocalFileTime(&universal, &local) == 0) return 0;
  const auto ahead =
      static_cast<long long>(Ticks(local)) - static_cast<long long>(Ticks(universal));
  return static_cast<long>(ahead / static_cast<long long>(kFileTimeTicksPerSecond));
}

WallClockReading WallClockNow() {
  FILETIME universal{};
  ::GetSystemTimePreciseAsFileTime(&universal);
  const std::uint64_t ticks = Ticks(universal);
  return {static_cast<long long>(ticks / kFileTimeTicksPerSecond - kFileTimeSecondsBefore1970),
          static_cast<long>(ticks % kFileTimeTicksPerSecond / kFileTimeTicksPerMicrosecond)};
}

}  // namespace velmorat
