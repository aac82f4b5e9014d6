// What the tests of late answers, signals and silent outcomes share: the
// signals that end a run, a run's state as the system sees it, runs of
// their own register and directory side by side, and what a child is given
// before the driver starts in it (ignored signals, a file size limit, a
// full pipe as standard output).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat::testing {

// Every signal that a caller or the system may send to end a run.
inline std::vector<int> RunEndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGTERM,   SIGALRM, SIGUSR1, SIGUSR2,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

inline std::string SignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(signal);
}

// The process's state letter in /proc ('T' stopped, 'S' asleep, ...), or 0
// when it is gone.
inline char ProcessState(pid_t pid) {
  const auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return 0;
  const std::size_t end = stat->rfind(')');
  return end != std::string::npos && end + 2 < stat->size() ? (*stat)[end + 2] : 0;
}

inline bool WaitUntilStopped(pid_t pid, double seconds) {
  const Stopwatch watch;
  while (watch.Seconds() < seconds) {
    if (ProcessState(pid) == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// True while a signal sent to `pid` waits to be delivered (a stopped run).
inline bool SignalPending(pid_t pid, int signal) {
  const auto status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  if (!status) return false;
  for (const char* field : {"\nShdPnd:\t", "\nSigPnd:\t"}) {
    const std::size_t at = status->find(field);
    if (at == std::string::npos) continue;
    const unsigned long long mask =
        std::stoull(status->substr(at + std::strlen(field)), nullptr, 16);
    if ((mask >> (signal - 1)) & 1u) return true;
  }
  return false;
}

// A run with a register and a directory of its own, so that several runs
// (one per case of a table) can wait out their windows side by side.
struct OwnRun {
  explicit OwnRun(DirectoryPlace place = DirectoryPlace::kDisk) : directory(place) {}

  RegisterPeer peer;
  TemporaryDirectory directory;
  std::optional<Child> driver;

  ChildOptions Options(const std::string& commandLine) const {
    ChildOptions options;
    options.program = VELMORAT_BINARY;
    options.arguments = {commandLine};
    options.environment = {{"VELMORAT_COM2", peer.devicePath()},
                           {"VELMORAT_COM1", "/nonexistent/velmorat-com1"}};
    options.workingDirectory = directory.path();
    return options;
  }
  std::optional<std::string> Record() const { return ReadFile(directory.File("KASA.ERR")); }
  // Names the run left in its directory besides the record and the trace.
  std::vector<std::string> Strays() const {
    std::vector<std::string> strays;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "KASA.ERR" && name != "trace.log") strays.push_back(name);
    }
    return strays;
  }
};

// What the child does before the driver starts in it; each is given by
// ChildOptions::beforeExec with the matching context.
struct BeforeTheRun {
  std::vector<int> ignored;  // signals the run inherits as ignored (nohup)
  bool noFileSize = false;   // ulimit -f 0
  int standardOutput = -1;   // a descriptor to put in place of standard output
  int standardError = -1;    // and of standard error
  // A process group of its own, whose parent (the test) stays in another
  // group of the session: the group is never orphaned, so the system
  // never wakes a stopped run with SIGHUP and SIGCONT behind the test.
  bool ownProcessGroup = false;
};

// What a run that the test stops and resumes needs.
inline const BeforeTheRun kStoppable{{}, false, -1, -1, true};

inline bool PrepareTheRun(const void* context) noexcept {
  const auto& before = *static_cast<const BeforeTheRun*>(context);
  if (before.ownProcessGroup && ::setpgid(0, 0) != 0) return false;
  for (const int signal : before.ignored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(signal, &ignore, nullptr) != 0) return false;
  }
  if (before.noFileSize) {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &none) != 0) return false;
  }
  if (before.standardOutput >= 0 && ::dup2(before.standardOutput, STDOUT_FILENO) < 0) return false;
  if (before.standardError >= 0 && ::dup2(before.standardError, STDERR_FILENO) < 0) return false;
  return true;
}

inline void Prepare(ChildOptions& options, const BeforeTheRun& before) {
  options.beforeExec = PrepareTheRun;
  options.beforeExecContext = &before;
}

// A pipe filled to the brim that a reader holds open and never reads; its
// write end blocks, as a pipe to a program that stopped reading does.
class FullPipe {
 public:
  FullPipe() {
    if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
    const std::string chunk(4096, 'p');
    while (::write(ends_[1], chunk.data(), chunk.size()) > 0) {
    }
    while (::write(ends_[1], "p", 1) > 0) {
    }
    ::fcntl(ends_[1], F_SETFL, ::fcntl(ends_[1], F_GETFL) & ~O_NONBLOCK);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;
  ~FullPipe() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  int writeEnd() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

// A pipe whose write end a child gets as a standard stream, read by the
// test once the child has ended: a file size limit does not reach it, as
// it reaches the files that capture a child's streams.
class CapturePipe {
 public:
  CapturePipe() {
    if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
    ::fcntl(ends_[1], F_SETFL, ::fcntl(ends_[1], F_GETFL) & ~O_NONBLOCK);
  }
  CapturePipe(const CapturePipe&) = delete;
  CapturePipe& operator=(const CapturePipe&) = delete;
  ~CapturePipe() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  int writeEnd() const { return ends_[1]; }
  // What is in the pipe now.
  std::string Taken() const {
    std::string taken;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(ends_[0], buffer, sizeof buffer);
      if (n <= 0) return taken;
      taken.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int ends_[2] = {-1, -1};
};

// Waits for the end of a run that a signal was just sent to; `seconds`
// gets how long that took.
inline ChildResult WaitAfterSignal(Child& driver, double& seconds) {
  const Stopwatch watch;
  ChildResult result = driver.Wait(10 * TimeScale());
  seconds = watch.Seconds();
  return result;
}

// How long a run may take to end once a signal asked it to.
inline double SignalEndBound() { return 0.2 * TimeScale(); }

}  // namespace velmorat::testing
