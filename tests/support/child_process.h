// Runs the real binary as a child process, the way a point-of-sale program
// does: arguments, extra environment variables, a working directory, and
// standard output and error captured.
//
// Everything the child needs is prepared before the fork, so that the child
// only duplicates descriptors, changes directory and executes: children may
// be started from several threads at once (the benchmark does).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmorat::testing {

struct ChildOptions {
  std::string program;
  std::vector<std::string> arguments;                            // without the program name
  std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
  std::string workingDirectory;                                  // empty: the test's own
  // False: the child sees `environment` alone, nothing of the test's own.
  bool inheritEnvironment = true;
  // Called in the child once its descriptors are in place, right before the
  // exec, with `beforeExecContext`: async-signal-safe work only. False ends
  // the child with status 125.
  bool (*beforeExec)(const void* context) noexcept = nullptr;
  const void* beforeExecContext = nullptr;
};

struct ChildResult {
  std::optional<int> exitStatus;  // nothing when killed by a signal or timed out
  int signal = 0;
  bool timedOut = false;
  double cpuSeconds = 0;  // user and system time the child used
  long maxRssKiB = 0;     // its peak resident set (ru_maxrss)
  std::string standardOutput;
  std::string standardError;
};

// A started child. The destructor kills and reaps a child still running.
// Throws std::system_error when the child cannot be started.
class Child {
 public:
  explicit Child(const ChildOptions& options);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Readable once the child has ended (a pidfd), for waiting on it along
  // with other descriptors; -1 where the system has no pidfd (valgrind).
  int exitFd() const { return pidFd_; }
  bool Running();
  // Waits at most `timeoutSeconds`; a child still running then is killed.
  ChildResult Wait(double timeoutSeconds);

 private:
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int outputFd_ = -1;
  int errorFd_ = -1;
  std::optional<int> status_;
  double cpuSeconds_ = 0;
  long maxRssKiB_ = 0;

  bool Reap(int options);
};

ChildResult RunChild(const ChildOptions& options, double timeoutSeconds);

// Where a temporary directory is made: on the disk, as a till keeps its
// records, or in memory, where flushing a file costs nothing. A bound on
// how soon a run ends is measured in memory: the record's flush to a disk
// that another program keeps busy may take a second, and that is the
// disk's time, not a wait of the run.
enum class DirectoryPlace { kDisk, kMemory };

// A fresh directory under the system's temporary directory (or /dev/shm
// for kMemory, where the system has it), removed with everything in it
// when the object goes.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(DirectoryPlace place = DirectoryPlace::kDisk);
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace velmorat::testing
