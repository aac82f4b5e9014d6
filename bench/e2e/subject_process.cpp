#include "bench/e2e/subject_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/descriptor_posix.h"

namespace velmorat::bench {

namespace {

[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

SubjectProcess::SubjectProcess(const Launch& launch) {
  const std::vector<char*> argv = Pointers(launch.argv);
  const std::vector<char*> environment = Pointers(launch.environment);
  const UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const UniqueFd output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  const UniqueFd error(
      ::open(launch.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (input.get() < 0 || output.get() < 0 || error.get() < 0) ThrowSystemError("open");
  const bool modemLines = !launch.modemLineDevice.empty();
  int sockets[2] = {-1, -1};
  if (modemLines && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    ThrowSystemError("socketpair");
  }
  const UniqueFd ours(sockets[0]);
  UniqueFd theirs(sockets[1]);
  const ModemFilter filter = MakeModemFilter();

  pid_ = ::fork();
  if (pid_ < 0) ThrowSystemError("fork");
  if (pid_ == 0) {
    if (::dup2(input.get(), STDIN_FILENO) < 0 || ::dup2(output.get(), STDOUT_FILENO) < 0 ||
        ::dup2(error.get(), STDERR_FILENO) < 0 || ::chdir(launch.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    // Last before the exec, so that only the measured program's own
    // requests reach the benchmark.
    if (modemLines && !InstallModemFilter(filter, theirs.get())) ::_exit(125);
    ::execve(argv[0], argv.data(), environment.data());
    ::_exit(127);
  }
  theirs.Reset();
  // The pid stays valid until the reap, so a child that has already ended
  // still gets its pidfd.
  // glibc 2.36 declares pidfd_open() without C linkage; the system call
  // itself is the same.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd_ < 0) {
    const int errorNumber = errno;
    Kill();
    Reap();
    errno = errorNumber;
    ThrowSystemError("pidfd_open");
  }
  if (modemLines) {
    try {
      modemLines_ = std::make_unique<ModemLineSupervisor>(ours.get(), launch.modemLineDevice);
    } catch (...) {
      Kill();
      Reap();
      ::close(pidFd_);
      throw;
    }
  }
}

SubjectProcess::~SubjectProcess() {
  if (!end_) {
    Kill();
    int ignored = 0;
    while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidFd_ >= 0) ::close(pidFd_);
}

ProcessEnd SubjectProcess::Reap() {
  if (end_) return *end_;
  ProcessEnd end;
  rusage usage{};
  while (::wait4(pid_, &end.waitStatus, 0, &usage) < 0) {
    if (errno != EINTR) ThrowSystemError("wait4");
  }
  end.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  end.maxRssKiB = usage.ru_maxrss;
  if (modemLines_) end.modemLines = modemLines_->Finish();
  end_ = end;
  return end;
}

void SubjectProcess::Kill() {
  if (!end_) ::kill(pid_, SIGKILL);
}

long ForkedCopyRssKiB() {
  const pid_t pid = ::fork();
  if (pid < 0) ThrowSystemError("fork");
  if (pid == 0) ::_exit(0);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) ThrowSystemError("wait4");
  }
  return usage.ru_maxrss;
}

std::optional<int> ExitStatus(const ProcessEnd& end) {
  if (!WIFEXITED(end.waitStatus)) return std::nullopt;
  return WEXITSTATUS(end.waitStatus);
}

}  // namespace velmorat::bench
