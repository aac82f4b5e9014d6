// One measured process: started with fork() and execve() the way a
// point-of-sale program starts the driver, watched through a pidfd so that
// its exit is seen the moment it happens, reaped with wait4() for its
// resource usage.
//
// Everything the child needs is prepared before the fork, so that the child
// only duplicates descriptors, changes directory and executes: the benchmark
// starts subjects from several threads at once.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/e2e/modem_lines.h"

namespace velmorat::bench {

struct Launch {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // "NAME=value", the whole environment
  std::string workingDirectory;
  std::string errorFile;  // standard error goes here; input and output are /dev/null
  // Non-empty: the process finds modem lines on this device, as on a UART.
  std::string modemLineDevice;
};

struct ProcessEnd {
  int waitStatus = 0;
  double cpuSeconds = 0.0;  // user + system
  long maxRssKiB = 0;       // ru_maxrss
  ModemLineLog modemLines;  // with Launch::modemLineDevice only
};

class SubjectProcess {
 public:
  // Throws std::system_error when the process cannot be started.
  explicit SubjectProcess(const Launch& launch);
  SubjectProcess(const SubjectProcess&) = delete;
  SubjectProcess& operator=(const SubjectProcess&) = delete;
  // A process still running is killed and reaped.
  ~SubjectProcess();

  pid_t pid() const { return pid_; }
  // Readable once the process has ended.
  int exitFd() const { return pidFd_; }

  // Waits for the end and collects it; later calls return the same.
  ProcessEnd Reap();
  void Kill();

 private:
  pid_t pid_ = -1;
  int pidFd_ = -1;
  std::unique_ptr<ModemLineSupervisor> modemLines_;
  std::optional<ProcessEnd> end_;
};

// ru_maxrss of a child that ends right after the fork. The kernel carries
// the forked copy's resident set over the exec into the child's peak, so
// no subject's ru_maxrss can be below this figure.
long ForkedCopyRssKiB();

// The exit status, or nothing when the process did not exit normally.
std::optional<int> ExitStatus(const ProcessEnd& end);

}  // namespace velmorat::bench
