// The record's lock on a POSIX system: flock(2) on the current directory,
// which needs no file of its own and goes with the descriptor when a run
// dies.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/descriptor_posix.h"
#include "record/record_system.h"

namespace velmorat {

std::intptr_t OpenRecordLock(int& error) {
  OpenedFd directory = OpenThroughSignals(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!directory) {
    error = directory.error();
    return kNoRecordLock;
  }
  return directory.fd().Release();
}

RecordLockTry TryTakeRecordLock(std::intptr_t lock, int& error) {
  int result = 0;
  do {
    result = ::flock(static_cast<int>(lock), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return RecordLockTry::kTaken;
  error = errno;
  return error == EWOULDBLOCK ? RecordLockTry::kBusy : RecordLockTry::kFailed;
}

// Closing the descriptor releases the lock.
void CloseRecordLock(std::intptr_t lock, bool /*taken*/) { ::close(static_cast<int>(lock)); }

}  // namespace velmorat
