#include "base/local_time.h"

#include "base/signal_safe_text.h"

namespace velmorat {

namespace {

constexpr long long kSecondsPerDay = 86400;

}  // namespace

// The day is worked out from the count of days, without the C library's
// calendar: localtime() is no call for a signal handler.
bool AppendTimestamp(char* out, std::size_t room, std::size_t& length, long long localSeconds,
                     long microseconds) {
  long long days = localSeconds / kSecondsPerDay;
  long long seconds = localSeconds % kSecondsPerDay;
  if (seconds < 0) {
    seconds += kSecondsPerDay;
    --days;
  }
  // Days since 1970-01-01 to a civil date (400-year eras of 146097 days).
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long dayOfEra = z - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  // Every piece is tried, as the handler's fixed buffer wants: one that
  // does not fit is left out, and the answer says so.
  bool whole = true;
  whole &= AppendNumber(out, room, length, year, 4);
  whole &= AppendText(out, room, length, "-");
  whole &= AppendNumber(out, room, length, month, 2);
  whole &= AppendText(out, room, length, "-");
  whole &= AppendNumber(out, room, length, day, 2);
  whole &= AppendText(out, room, length, " ");
  whole &= AppendNumber(out, room, length, seconds / 3600, 2);
  whole &= AppendText(out, room, length, ":");
  whole &= AppendNumber(out, room, length, seconds / 60 % 60, 2);
  whole &= AppendText(out, room, length, ":");
  whole &= AppendNumber(out, room, length, seconds % 60, 2);
  whole &= AppendText(out, room, length, ".");
  whole &= AppendNumber(out, room, length, microseconds, 6);
  return whole;
}

bool AppendLocalTimestamp(char* out, std::size_t room, std::size_t& length, long utcOffsetSeconds) {
  const WallClockReading now = WallClockNow();
  return AppendTimestamp(out, room, length, now.seconds + utcOffsetSeconds, now.microseconds);
}

}  // namespace velmorat
