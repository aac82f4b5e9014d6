// How a forked child of a test ended: the tests that run a piece of the
// driver with its handlers in place, in a process of its own, so that a
// signal or a fault ends only that process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace velmorat::testing {

struct ForkedEnding {
  std::optional<int> exitStatus;  // when the child exited
  int signal = 0;                 // the signal that ended it, if one did
};

// Runs `body` in a forked child, which exits with the status `body` gives.
inline ForkedEnding EndingOfForked(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  ForkedEnding ending;
  if (WIFEXITED(status)) ending.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  return ending;
}

}  // namespace velmorat::testing
