// What only a POSIX system shows of the directory's lock: another process
// that holds it keeps it busy, and it goes with that process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "record/record_lock.h"
#include "tests/record/fresh_directory.h"

namespace velmorat {
namespace {

using RecordLockPosix = InFreshDirectory;

// flock(2) locks belong to the open directory, so another process and a
// second open in this one exclude each other alike.
TEST_F(RecordLockPosix, AnotherProcessHoldingTheLockKeepsItBusy) {
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Result<RecordDirectoryLock> held = LockRecordDirectory();
    const char taken = held ? 'y' : 'n';
    static_cast<void>(::write(ready[1], &taken, 1));
    char ignored = 0;
    static_cast<void>(::read(done[0], &ignored, 1));
    ::_exit(0);
  }
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  const Result<RecordDirectoryLock> here = LockRecordDirectory();
  EXPECT_FALSE(here);
  EXPECT_FALSE(TryRecordDirectoryLockOnce().held());
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Gone with the process that held it.
  EXPECT_TRUE(TryRecordDirectoryLockOnce().held());
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace velmorat
