// Runs the real binary as a child process, the way a point-of-sale program
// does: arguments, extra environment variables, a working directory, and
// standard output and error captured.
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
};

struct ChildResult {
  std::optional<int> exitStatus;  // nothing when killed by a signal or timed out
  int signal = 0;
  bool timedOut = false;
  double cpuSeconds = 0;  // user and system time the child used
  std::string standardOutput;
  std::string standardError;
};

// A started child. The destructor kills and reaps a child still running.
class Child {
 public:
  explicit Child(const ChildOptions& options);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool Running();
  // Waits at most `timeoutSeconds`; a child still running then is killed.
  ChildResult Wait(double timeoutSeconds);

 private:
  pid_t pid_ = -1;
  int outputFd_ = -1;
  int errorFd_ = -1;
  std::optional<int> status_;
  double cpuSeconds_ = 0;

  bool Reap(int options);
};

ChildResult RunChild(const ChildOptions& options, double timeoutSeconds);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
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
