/*
 * Starts child processes with captured output, waits for them with a time limit, and offers small
 * file helpers for tests. The Child constructor prepares everything that allocates, forks, and
 * opens a pidfd on which a wait can sleep. Running and Wait both collect the child through Reap,
 * which stores its status once; that stored status tells the other methods that the pid must not
 * be used any more. Output goes to unlinked temporary files rather than pipes, so a child cannot
 * block on a reader and Wait can read everything after the end.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace velmorat::testing {

namespace {

// How often a wait looks at a child it has no pidfd for.
constexpr long long kLookWithoutPidFdMilliseconds = 2;

// Takes the error from errno, so a caller that cleans up first has to save errno and put it back.
[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Close-on-exec, so that a child started meanwhile by another thread never
// holds it; the child's own copy comes from dup2(), which clears the flag.
int AnonymousFile() {
  // mkostemp writes the final name into this buffer, so it has to be a modifiable array. Once
  // unlinked, the file lives as long as a descriptor to it is open.
  char name[] = "/tmp/velmorat-child-XXXXXX";
  const int fd = ::mkostemp(name, O_CLOEXEC);
  if (fd < 0) ThrowSystemError("mkostemp");
  ::unlink(name);
  return fd;
}

// Rewinds first, because the child's copy of the descriptor shares its file offset, which stands
// where the child stopped writing.
std::string ReadAll(int fd) {
  std::string content;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    content.append(buffer, static_cast<std::size_t>(n));
  return content;
}

// "NAME=value" for every variable the child sees.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::vector<std::string> environment;
  if (options.inheritEnvironment) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      const bool replaced = std::any_of(
          options.environment.begin(), options.environment.end(), [&](const auto& added) {
            // The '=' has to follow directly: an added PATH replaces "PATH=/bin" but leaves
            // "PATH2=x" alone.
            return text.size() > added.first.size() && text.starts_with(added.first) &&
                   text[added.first.size()] == '=';
          });
      if (!replaced) environment.emplace_back(text);
    }
  }
  // A name given twice takes its later value, as a second setenv() would.
  for (auto added = options.environment.begin(); added != options.environment.end(); ++added) {
    const bool givenAgain =
        std::any_of(std::next(added), options.environment.end(),
                    [&](const auto& later) { return later.first == added->first; });
    if (!givenAgain) environment.push_back(added->first + "=" + added->second);
  }
  return environment;
}

// The pointers refer to the strings' own buffers, so `strings` has to outlive them unchanged. The
// closing null is what execve needs to find the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

// Argument and environment arrays are built before the fork, since in a process with several
// threads the child may only make async-signal-safe calls until execve, and allocating is not one.
// If the constructor throws, the destructor does not run, so each failure path closes its own
// descriptors.
Child::Child(const ChildOptions& options) {
  std::vector<std::string> argv{options.program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = ChildEnvironment(options);
  const std::vector<char*> argvPointers = Pointers(argv);
  const std::vector<char*> environmentPointers = Pointers(environment);
  const char* directory =
      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
  const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nullInput < 0) ThrowSystemError("open /dev/null");
  try {
    outputFd_ = AnonymousFile();
    errorFd_ = AnonymousFile();
  } catch (...) {
    ::close(nullInput);
    if (outputFd_ >= 0) ::close(outputFd_);
    throw;
  }

  pid_ = ::fork();
  if (pid_ == 0) {
    // Setup failures end the child with 126, a refusing beforeExec with 125 and a failed execve
    // with 127; the parent sees these as ordinary exit statuses. The directory changes before
    // execve, so a relative program path is resolved there, and PATH is not searched.
    if (::dup2(nullInput, STDIN_FILENO) < 0 || ::dup2(outputFd_, STDOUT_FILENO) < 0 ||
        ::dup2(errorFd_, STDERR_FILENO) < 0 || (directory != nullptr && ::chdir(directory) != 0)) {
      ::_exit(126);
    }
    if (options.beforeExec != nullptr && !options.beforeExec(options.beforeExecContext)) {
      ::_exit(125);
    }
    ::execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
    ::_exit(127);
  }
  // Saved at once because the close calls that follow may overwrite errno.
  const int forkError = errno;
  ::close(nullInput);
  if (pid_ < 0) {
    ::close(outputFd_);
    ::close(errorFd_);
    errno = forkError;
    ThrowSystemError("fork");
  }
  // The pid stays valid until the reap, so a child that has already ended
  // still gets its pidfd. glibc 2.36 declares pidfd_open() without C
  // linkage; the system call itself is the same.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // Under valgrind the call is not there: the wait then looks at the child
  // every few milliseconds instead.
  if (pidFd_ < 0 && errno != ENOSYS) {
    // Any other failure leaves a running child without an owner, so it is killed and reaped here
    // before the exception leaves the constructor.
    const int pidfdError = errno;
    ::kill(pid_, SIGKILL);
    Reap(0);
    ::close(outputFd_);
    ::close(errorFd_);
    errno = pidfdError;
    ThrowSystemError("pidfd_open");
  }
}

Child::~Child() {
  // Once a child has been reaped its pid may belong to another process, so the signal goes out
  // only while no status is stored.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
  if (pidFd_ >= 0) ::close(pidFd_);
  if (outputFd_ >= 0) ::close(outputFd_);
  if (errorFd_ >= 0) ::close(errorFd_);
}

// Stores the status and resource use when the child has ended. With WNOHANG, wait4 returns 0 for a
// running child, which is not its pid, so the result is false. Interrupted calls are repeated.
bool Child::Reap(int options) {
  int status = 0;
  struct rusage usage {};
  pid_t reaped;
  while ((reaped = ::wait4(pid_, &status, options, &usage)) < 0 && errno == EINTR) {
  }
  if (reaped != pid_) return false;
  status_ = status;
  cpuSeconds_ = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  maxRssKiB_ = usage.ru_maxrss;
  return true;
}

// The stored status is tested first, so wait4 is not called again for a child that is already
// collected.
bool Child::Running() { return !status_ && !Reap(WNOHANG); }

ChildResult Child::Wait(double timeoutSeconds) {
  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  // The child is looked at before the clock, so a timeout of 0 still collects one that has already
  // ended and kills only one still running.
  while (Running()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      result.timedOut = true;
      ::kill(pid_, SIGKILL);
      // Blocks until the killed child is gone, so that its status is stored and its output
      // complete before they are read below.
      Reap(0);
      break;
    }
    // Without a pidfd poll passes the descriptor over and only sleeps.
    pollfd ended{pidFd_, POLLIN, 0};
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Caps each sleep, which also keeps the value within poll's int: with 2500 ms left, the sleeps
    // are at most 1000, 1000 and 500 ms.
    const long long longest = pidFd_ >= 0 ? 1000 : kLookWithoutPidFdMilliseconds;
    if (::poll(&ended, 1, static_cast<int>(std::min<long long>(milliseconds, longest))) < 0 &&
        errno != EINTR) {
      ThrowSystemError("poll");
    }
  }
  // A child may exit by itself between the last look and the kill. The run still counts as timed
  // out, and exitStatus stays empty.
  if (WIFEXITED(*status_) && !result.timedOut) result.exitStatus = WEXITSTATUS(*status_);
  if (WIFSIGNALED(*status_)) result.signal = WTERMSIG(*status_);
  result.cpuSeconds = cpuSeconds_;
  result.maxRssKiB = maxRssKiB_;
  result.standardOutput = ReadAll(outputFd_);
  result.standardError = ReadAll(errorFd_);
  return result;
}

ChildResult RunChild(const ChildOptions& options, double timeoutSeconds) {
  Child child(options);
  return child.Wait(timeoutSeconds);
}

// When no directory can be made in /dev/shm, this falls through to /tmp instead of failing; only a
// failure there throws.
TemporaryDirectory::TemporaryDirectory(DirectoryPlace place) {
  if (place == DirectoryPlace::kMemory) {
    char name[] = "/dev/shm/velmorat-test-XXXXXX";
    if (::mkdtemp(name) != nullptr) {
      path_ = name;
      return;
    }
  }
  char name[] = "/tmp/velmorat-test-XXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable first.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // An entry is changed before the iterator steps into it, so a folder the owner could not read
    // is opened up in time for its contents to be visited.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives nullopt and an empty one gives an empty string, so callers
// can tell a missing record from a blank one.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

}  // namespace velmorat::testing
