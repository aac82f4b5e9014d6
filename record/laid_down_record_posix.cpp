// The record laid down on a POSIX file system. The new file takes the name
// with renameat2(RENAME_NOREPLACE), or, where the file system has no such
// rename, with a second link that the name refuses when it is taken; the
// descriptor stays open so that the file's inode cannot go to another.
// Only calls that a signal handler may make, outside the Problems'
// words.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/descriptor_posix.h"
#include "base/system_error_text.h"
#include "record/laid_down_record.h"
#include "record/whole_write_posix.h"

namespace velmorat {

namespace {

std::int64_t Nanoseconds(const timespec& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

LaidDownIdentity IdentityOf(const struct stat& status) {
  return LaidDownIdentity{static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino), Nanoseconds(status.st_ctim),
                          Nanoseconds(status.st_mtim)};
}

// 0 when `unfinished` took `name`, EEXIST when the name was taken (the new
// file stays where it is), or the errno of the move that failed.
int MoveToFreeName(const char* unfinished, const char* name) {
  if (::renameat2(AT_FDCWD, unfinished, AT_FDCWD, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system has no rename that refuses a taken name; a link does.
  if (::link(unfinished, name) != 0) return errno;
  ::unlink(unfinished);
  return 0;
}

enum class NameHolds { kOurs, kNothing, kAnother, kUnknown };

// What the name holds now, against the file laid down: the same inode, its
// change and write times as they were.
NameHolds WhatTheNameHolds(const char* name, int kept, const LaidDownIdentity& laid, int& error) {
  struct stat seen {};
  if (::fstatat(AT_FDCWD, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return error == ENOENT ? NameHolds::kNothing : NameHolds::kUnknown;
  }
  struct stat ours {};
  if (kept < 0 || ::fstat(kept, &ours) != 0) return NameHolds::kAnother;
  const bool same = seen.st_dev == ours.st_dev && seen.st_ino == ours.st_ino &&
                    IdentityOf(seen) == laid && IdentityOf(ours) == laid;
  return same ? NameHolds::kOurs : NameHolds::kAnother;
}

Problem NotLaidDown(const char* why, int error) {
  return Problem{failures::kDeviceIoError, std::string(why) + ": " + SystemErrorText(error)};
}

// A file system that keeps no data to flush says so with EINVAL.
int Flush(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

// Makes the name itself last through a power cut.
void FlushCurrentDirectory() {
  OpenedFd directory = OpenThroughSignals(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory) ::fsync(directory.fd().get());
}

}  // namespace

Result<LayDown> LayDownRecord(const RecordFile& record) {
  struct stat seen {};
  if (::fstatat(AT_FDCWD, record.name, &seen, AT_SYMLINK_NOFOLLOW) == 0) {
    return LayDown(RecordAlreadyThere{});
  }
  constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  for (int choice = 0; choice < kUnfinishedNameChoices; ++choice) {
    char unfinished[kRecordNameRoom];
    UnfinishedNameOf(record, choice, unfinished);
    OpenedFd opened = OpenThroughSignals(unfinished, kNewFileFlags, 0666);
    if (!opened) {
      // Whatever holds that name is someone else's: another part is tried.
      if (opened.error() == EEXIST) continue;
      return NotLaidDown("no new file", opened.error());
    }
    UniqueFd file = std::move(opened.fd());
    if (const int error = WriteAll(file.get(), record.content, record.contentLength); error != 0) {
      ::unlink(unfinished);
      return NotLaidDown("the new file could not be written", error);
    }
    const int error = MoveToFreeName(unfinished, record.name);
    if (error == EEXIST) {
      ::unlink(unfinished);
      return LayDown(RecordAlreadyThere{});
    }
    // Another run took the new file for a leftover of a killed one.
    if (error == ENOENT) continue;
    if (error != 0) {
      ::unlink(unfinished);
      return NotLaidDown("the new file could not take the name", error);
    }
    // Read after the move, which changes the inode's change time.
    struct stat laid {};
    if (::fstat(file.get(), &laid) != 0) {
      const int fstatError = errno;
      ::unlink(record.name);
      return NotLaidDown("the record laid down cannot be seen", fstatError);
    }
    return LayDown(LaidDownRecord(IdentityOf(laid), file.Release()));
  }
  return NotLaidDown("no new file", EEXIST);
}

Result<TakeBack> TakeBackRecord(const RecordFile& record, const LaidDownRecord& laid) {
  int error = 0;
  switch (WhatTheNameHolds(record.name, laid.kept_, laid.identity_, error)) {
    case NameHolds::kOurs:
      break;
    case NameHolds::kNothing:
      return TakeBack::kGoneAlready;
    case NameHolds::kAnother:
      return TakeBack::kNotOursAnyMore;
    case NameHolds::kUnknown:
      return Problem{failures::kDeviceIoError, SystemErrorText(error)};
  }
  if (::unlinkat(AT_FDCWD, record.name, 0) != 0) {
    error = errno;
    if (error == ENOENT) return TakeBack::kGoneAlready;
    return Problem{failures::kDeviceIoError, SystemErrorText(error)};
  }
  return TakeBack::kRemoved;
}

RecordWriteResult KeepLaidDownRecord(const RecordFile& record, const LaidDownRecord& laid) {
  int error = 0;
  if (WhatTheNameHolds(record.name, laid.kept_, laid.identity_, error) == NameHolds::kOurs &&
      Flush(laid.kept_) == 0) {
    FlushCurrentDirectory();
    return RecordWay::kKeptLaidDown;
  }
  return WriteRecordFile(record);
}

void LaidDownRecord::Close() {
  if (kept_ >= 0) ::close(std::exchange(kept_, -1));
}

}  // namespace velmorat
