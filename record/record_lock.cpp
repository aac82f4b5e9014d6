#include "record/record_lock.h"

#include <algorithm>

#include "base/clock.h"
#include "base/system_error_text.h"
#include "record/record_system.h"

namespace velmorat {

Result<RecordDirectoryLock> LockRecordDirectory(double patienceSeconds) {
  int error = 0;
  const std::intptr_t lock = OpenRecordLock(error);
  if (lock == kNoRecordLock) {
    return Problem{failures::kDeviceIoError,
                   "the record's lock cannot be had: " + SystemErrorText(error)};
  }
  const Deadline deadline = Deadline::FromNow(patienceSeconds);
  for (;;) {
    switch (TryTakeRecordLock(lock, error)) {
      case RecordLockTry::kTaken:
        return RecordDirectoryLock(lock);
      case RecordLockTry::kFailed:
        CloseRecordLock(lock, false);
        return Problem{failures::kDeviceIoError,
                       "the record's lock cannot be had: " + SystemErrorText(error)};
      case RecordLockTry::kBusy:
        break;
    }
    if (deadline.Reached()) {
      CloseRecordLock(lock, false);
      return Problem{failures::kDeviceIoError, "another run holds the record's lock", true};
    }
    SleepSeconds(std::min(kRecordLockPollSeconds, deadline.Left()));
  }
}

RecordDirectoryLock TryRecordDirectoryLockOnce() {
  int error = 0;
  const std::intptr_t lock = OpenRecordLock(error);
  if (lock == kNoRecordLock) return RecordDirectoryLock();
  if (TryTakeRecordLock(lock, error) == RecordLockTry::kTaken) return RecordDirectoryLock(lock);
  CloseRecordLock(lock, false);
  return RecordDirectoryLock();
}

void RecordDirectoryLock::Release() {
  if (held_ != kNone) CloseRecordLock(std::exchange(held_, kNone), true);
}

}  // namespace velmorat
