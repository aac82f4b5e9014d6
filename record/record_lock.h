// The lock by which runs in one directory take turns at the record's
// moves: laying it down, and the look at the name with the removal that
// follows (laid_down_record.h). It is held for those few system calls
// alone and never waited for long: a run that cannot take it says so and
// goes on without it.
//
// On POSIX systems it is flock(2) on a descriptor of the current
// directory, opened read-only; the lock belongs to that open directory, so
// that two locks taken in one process exclude each other too. On Windows
// it is the named mutex "Local\velmorat-record-<hash>", the hash being 16
// hex digits of the FNV-1a hash of the current directory's full path,
// upper-cased, in UTF-16: one session's runs in one directory share it. A
// Windows mutex may be taken again by the thread that holds it.
#pragma once

#include <cstdint>
#include <utility>

#include "base/result.h"

namespace velmorat {

// How long a run tries for the lock, and how often it looks.
inline constexpr double kRecordLockPatienceSeconds = 0.005;
inline constexpr double kRecordLockPollSeconds = 0.0005;

class RecordDirectoryLock;

// The lock of the current directory, tried without waiting every
// kRecordLockPollSeconds for at most `patienceSeconds`. A Problem when
// another run holds it all that time (transient) or it cannot be had at
// all (the directory cannot be opened, no mutex), with the reason.
Result<RecordDirectoryLock> LockRecordDirectory(
    double patienceSeconds = kRecordLockPatienceSeconds);

// One try, for the handler of a fault or a signal: calls nothing that
// allocates and never waits. Holds none when the lock is taken (by this
// run too, when the handler came while it held it) or cannot be had.
RecordDirectoryLock TryRecordDirectoryLockOnce();

// The lock while it is held: released when it goes; moved, never copied.
class [[nodiscard]] RecordDirectoryLock {
 public:
  RecordDirectoryLock() = default;  // holds none
  RecordDirectoryLock(RecordDirectoryLock&& other) noexcept
      : held_(std::exchange(other.held_, kNone)) {}
  RecordDirectoryLock& operator=(RecordDirectoryLock&& other) noexcept {
    if (this != &other) {
      Release();
      held_ = std::exchange(other.held_, kNone);
    }
    return *this;
  }
  RecordDirectoryLock(const RecordDirectoryLock&) = delete;
  RecordDirectoryLock& operator=(const RecordDirectoryLock&) = delete;
  ~RecordDirectoryLock() { Release(); }

  bool held() const { return held_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit RecordDirectoryLock(std::intptr_t held) : held_(held) {}
  void Release();

  friend Result<RecordDirectoryLock> LockRecordDirectory(double patienceSeconds);
  friend RecordDirectoryLock TryRecordDirectoryLockOnce();

  std::intptr_t held_ = kNone;  // the directory's descriptor, or the mutex's handle
};

}  // namespace velmorat
