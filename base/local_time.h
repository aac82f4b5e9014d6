// The local date and time as the trace writes it, to the microsecond:
// "2024-03-01 09:15:02.123456"; once for a run's own lines, once for the
// handler of a signal, which may neither allocate nor ask for the time zone.
#pragma once

#include <cstddef>
#include <string>

namespace velmorat {

// The local date and time now.
std::string LocalTimestamp();

// How far local time is ahead of UTC now, in seconds; fixed by the run
// before a signal handler needs it.
long LocalUtcOffsetSeconds();

// The wall clock in UTC: whole seconds since 1970-01-01 and the
// microseconds into the current second. Reads the clock alone, so a signal
// handler may call it.
struct WallClockReading {
  long long seconds = 0;
  long microseconds = 0;
};
WallClockReading WallClockNow();

// The trace's text of `localSeconds` since 1970-01-01 00:00:00 local time
// and `microseconds`, appended to the `length` bytes in `out` (of `room`
// bytes) with a terminating zero. Allocates nothing and takes no lock.
// False when some of it did not fit; what did not fit is left out.
bool AppendTimestamp(char* out, std::size_t room, std::size_t& length, long long localSeconds,
                     long microseconds);

// The local date and time now, `utcOffsetSeconds` ahead of UTC, appended
// as AppendTimestamp does: the form of LocalTimestamp() for a signal
// handler.
bool AppendLocalTimestamp(char* out, std::size_t room, std::size_t& length, long utcOffsetSeconds);

}  // namespace velmorat
