// The monotonic clock, and the one deadline type that every bounded wait of
// a run is measured with.
//
// Every wait runs on a clock that never jumps: midnight, daylight saving or
// a change of the system time must neither cut a wait short nor stretch it.
// The bounds themselves, and what they add up to over a whole run, are told
// where they are defined (serial/bounds.h).
#pragma once

#include <algorithm>
#include <limits>

namespace velmorat {

// Seconds on a clock that never jumps, from an arbitrary origin.
double MonotonicSeconds();

// Sleeps for `seconds` on the monotonic clock, through signals.
void SleepSeconds(double seconds);

// A point in time on one clock, after which a wait is over. A deadline made
// from a test's clock is read with that clock's readings; every other one
// with MonotonicSeconds().
class Deadline {
 public:
  // `seconds` after `now`, a reading of the clock the deadline is kept on.
  static Deadline After(double seconds, double now) { return Deadline(now + seconds); }
  // `seconds` from now on the monotonic clock.
  static Deadline FromNow(double seconds) { return After(seconds, MonotonicSeconds()); }
  static Deadline Never() { return Deadline(std::numeric_limits<double>::infinity()); }

  bool bounded() const { return at_ != std::numeric_limits<double>::infinity(); }

  // Seconds left at `now`, never below 0; infinity for a deadline that
  // never comes.
  double LeftAt(double now) const { return std::max(0.0, at_ - now); }
  double Left() const { return LeftAt(MonotonicSeconds()); }

  // Whether `now` has reached the deadline: a wait for it is over.
  bool ReachedAt(double now) const { return now >= at_; }
  bool Reached() const { return ReachedAt(MonotonicSeconds()); }

  // Whether `now` lies beyond the deadline: its very instant still counts
  // as inside, as the register's answer window wants.
  bool ExceededAt(double now) const { return now > at_; }

 private:
  explicit Deadline(double at) : at_(at) {}
  double at_;
};

}  // namespace velmorat
