// The record on a POSIX file system. Only calls that POSIX lists as safe in
// a signal handler, outside the scan for leftovers.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/descriptor_posix.h"
#include "record/record_system.h"
#include "record/whole_write_posix.h"

namespace velmorat {

namespace {

RecordWriteResult Lost(RecordLoss loss, int error) { return RecordLossCause{loss, error}; }

// The directory takes no new file: the one case in which the old file may
// be rewritten where it stands.
bool TakesNoNewFile(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// A file system that keeps no data to flush says so with EINVAL.
int Flush(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

int CloseReporting(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

// Makes the name change itself last through a power cut.
void FlushCurrentDirectory() {
  OpenedFd directory = OpenThroughSignals(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!directory) return;
  ::fsync(directory.fd().get());
}

RecordWriteResult WriteInPlace(const RecordFile& record, int whyNoNewFile) {
  // Looked at before the open, so that no device or pipe is opened at all.
  struct stat seen {};
  if (::lstat(record.name, &seen) != 0) {
    return Lost(RecordLoss::kNoNewFileAndNoOldOne, whyNoNewFile);
  }
  if (!S_ISREG(seen.st_mode) || seen.st_nlink != 1) {
    return Lost(RecordLoss::kNoNewFileAndOldOneUnsafe, whyNoNewFile);
  }
  // O_NONBLOCK: a file under a mandatory lock refuses instead of waiting.
  OpenedFd old =
      OpenThroughSignals(record.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (!old) {
    const int error = old.error();
    return Lost(error == ELOOP ? RecordLoss::kNoNewFileAndOldOneUnsafe
                               : RecordLoss::kNoNewFileAndOldOneRefused,
                error == ELOOP ? whyNoNewFile : error);
  }
  const int fd = old.fd().Release();
  // The name may have been given to something else between the look and
  // the open.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1 ||
      opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    ::close(fd);
    return Lost(RecordLoss::kNoNewFileAndOldOneUnsafe, whyNoNewFile);
  }
  int error = ::ftruncate(fd, 0) == 0 ? 0 : errno;
  if (error == 0) error = WriteAll(fd, record.content, record.contentLength);
  if (error == 0) error = Flush(fd);
  const int closeError = CloseReporting(fd);
  if (error == 0) error = closeError;
  if (error != 0) return Lost(RecordLoss::kWriteFailed, error);
  return RecordWay::kWrittenInPlace;
}

RecordAttempt Final(RecordWriteResult outcome) { return {false, outcome}; }

}  // namespace

RecordAttempt TryNewRecordFile(const RecordFile& record, const char* unfinished) {
  constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  OpenedFd opened = OpenThroughSignals(unfinished, kNewFileFlags, 0666);
  if (!opened) {
    const int error = opened.error();
    // Whatever holds the name is someone else's: it stays, and another
    // random part is tried.
    if (error == EEXIST) return {true, Lost(RecordLoss::kNewFileRefused, error)};
    return Final(TakesNoNewFile(error) ? WriteInPlace(record, error)
                                       : Lost(RecordLoss::kNewFileRefused, error));
  }
  const int fd = opened.fd().Release();
  int error = WriteAll(fd, record.content, record.contentLength);
  if (error == 0) error = Flush(fd);
  const int closeError = CloseReporting(fd);
  if (error == 0) error = closeError;
  if (error != 0) {
    ::unlink(unfinished);
    return Final(error == ENOSPC || error == EDQUOT ? WriteInPlace(record, error)
                                                    : Lost(RecordLoss::kNewFileRefused, error));
  }
  if (::rename(unfinished, record.name) != 0) {
    error = errno;
    ::unlink(unfinished);
    if (error == ENOENT) return {true, Lost(RecordLoss::kNameNotTaken, error)};
    return Final(Lost(error == EISDIR || error == ENOTEMPTY || error == EEXIST
                          ? RecordLoss::kDirectoryOfThatName
                          : RecordLoss::kNameNotTaken,
                      error));
  }
  FlushCurrentDirectory();
  return Final(RecordWay::kReplaced);
}

std::vector<std::string> EntriesStartingWith(std::string_view prefix) {
  std::vector<std::string> found;
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir("."), ::closedir);
  if (directory == nullptr) return found;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name(entry->d_name);
    if (name.starts_with(prefix)) found.emplace_back(name);
  }
  return found;
}

bool ProcessGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

void RemoveIfPlainFile(const std::string& name) {
  struct stat status {};
  if (::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(name.c_str());
}

}  // namespace velmorat
