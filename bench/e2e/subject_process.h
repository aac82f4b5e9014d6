// One measured process: the tests' child process (started with fork() and
// execve() the way a point-of-sale program starts the driver, watched
// through a pidfd so that its exit is seen the moment it happens, reaped
// with wait4() for its resource usage), and, on a line with modem lines,
// the benchmark's answers to its modem-control requests.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/descriptor_posix.h"
#include "bench/e2e/modem_lines.h"
#include "tests/support/child_process.h"

namespace velmorat::bench {

struct Launch {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // "NAME=value", the whole environment
  std::string workingDirectory;
  // Non-empty: the process finds modem lines on this device, as on a UART.
  std::string modemLineDevice;
};

struct ProcessEnd {
  std::optional<int> exitStatus;  // nothing when the process did not exit normally
  double cpuSeconds = 0.0;        // user + system
  long maxRssKiB = 0;             // ru_maxrss
  std::string standardError;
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

  pid_t pid() const { return child_.pid(); }
  // Readable once the process has ended.
  int exitFd() const { return child_.exitFd(); }

  // Collects the end of a process that has ended or been killed (one still
  // running is given a minute, then killed); later calls return the same.
  ProcessEnd Reap();
  void Kill();

 private:
  // What the child needs for the modem filter, made before the fork: the
  // child may not allocate.
  struct ModemHandOff {
    explicit ModemHandOff(bool wanted);
    // The launch as the child to start, with the filter's installation.
    testing::ChildOptions Options(const Launch& launch) const;
    static bool Install(const void* handOff) noexcept;
    ModemFilter filter{};
    UniqueFd ours;
    UniqueFd theirs;
  };

  ModemHandOff handOff_;
  testing::Child child_;
  std::unique_ptr<ModemLineSupervisor> modemLines_;
  std::optional<ProcessEnd> end_;
};

// ru_maxrss of a child that ends right after the fork. The kernel carries
// the forked copy's resident set over the exec into the child's peak, so
// no subject's ru_maxrss can be below this figure.
long ForkedCopyRssKiB();

}  // namespace velmorat::bench
