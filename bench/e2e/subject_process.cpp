/*
 * Starts one measured program as a child and collects its exit status, resource usage and standard
 * error once. When the launch names a modem-line device, a socket pair and a filter are made
 * before the fork; the child installs the filter with one end, and a supervisor works on the
 * other. The stored end_ makes a repeated Reap() return the same result and turns a later Kill()
 * into a no-op.
 */
#include "bench/e2e/subject_process.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmorat::bench {

namespace {

// Longer than any subject's own window: Reap() follows the end or a kill.
constexpr double kReapSeconds = 60.0;

[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

testing::ChildOptions ChildOptionsOf(const Launch& launch) {
  testing::ChildOptions options;
  options.program = launch.argv.at(0);
  options.arguments.assign(launch.argv.begin() + 1, launch.argv.end());
  options.inheritEnvironment = false;
  for (const std::string& entry : launch.environment) {
    // Split at the first equals sign, so "A=b=c" gives the name A and the value "b=c"; an entry
    // without one is dropped.
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    options.environment.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  options.workingDirectory = launch.workingDirectory;
  return options;
}

}  // namespace

SubjectProcess::ModemHandOff::ModemHandOff(bool wanted) {
  if (!wanted) return;
  int sockets[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    ThrowSystemError("socketpair");
  }
  ours = UniqueFd(sockets[0]);
  theirs = UniqueFd(sockets[1]);
  filter = MakeModemFilter();
}

// Last before the exec, so that only the measured program's own requests
// reach the benchmark.
bool SubjectProcess::ModemHandOff::Install(const void* handOff) noexcept {
  const auto* self = static_cast<const ModemHandOff*>(handOff);
  return InstallModemFilter(self->filter, self->theirs.get());
}

testing::ChildOptions SubjectProcess::ModemHandOff::Options(const Launch& launch) const {
  testing::ChildOptions options = ChildOptionsOf(launch);
  if (theirs.valid()) {
    options.beforeExec = Install;
    // The child reads this very object just before its exec, so handOff_ is declared ahead of
    // child_ and must stay at its address.
    options.beforeExecContext = this;
  }
  return options;
}

SubjectProcess::SubjectProcess(const Launch& launch)
    : handOff_(!launch.modemLineDevice.empty()), child_(handOff_.Options(launch)) {
  // The child has its own copy of this end from the fork; while the parent kept one too, the other
  // end could not see a hang-up.
  handOff_.theirs.Reset();
  if (handOff_.ours.valid()) {
    try {
      modemLines_ =
          std::make_unique<ModemLineSupervisor>(handOff_.ours.get(), launch.modemLineDevice);
    } catch (...) {
      // When a constructor throws, its class's destructor does not run, so the child already
      // started has to be ended and collected here.
      Kill();
      Reap();
      throw;
    }
  }
}

// Killed before the modem-line thread stops, so that no request of the
// process waits on a listener that is gone.
SubjectProcess::~SubjectProcess() { Kill(); }

ProcessEnd SubjectProcess::Reap() {
  if (end_) return *end_;
  const testing::ChildResult result = child_.Wait(kReapSeconds);
  ProcessEnd end;
  end.exitStatus = result.exitStatus;
  end.cpuSeconds = result.cpuSeconds;
  end.maxRssKiB = result.maxRssKiB;
  end.standardError = result.standardError;
  // Finished only after the wait, so the supervisor is still there for requests made while the
  // process runs.
  if (modemLines_) end.modemLines = modemLines_->Finish();
  end_ = end;
  return end;
}

void SubjectProcess::Kill() {
  // After the reaping the system may give the pid to another process, which a signal would then
  // hit.
  if (!end_) ::kill(child_.pid(), SIGKILL);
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

}  // namespace velmorat::bench
