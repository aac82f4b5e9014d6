/*
 * Plays one plan with real processes and gathers what is needed to judge it. RunPlan starts the
 * simulator with its log on a FIFO, learns the device path from the first log lines, and starts
 * the driver on that device. One loop then follows the log to find the event's anchor, fires the
 * event, and waits for the driver's end or a hard deadline. Afterwards the driver is collected
 * before the simulator is told to stop, so the log covers everything the driver wrote, and Judge
 * gets the plan, the log and the caller's view.
 */
#include "tests/soak/soak_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace velmorat::soak {

namespace {

constexpr double kServingWaitSeconds = 10;
constexpr double kLogEndWaitSeconds = 10;
// How long bound-breaking runs get past their bound before they are killed.
constexpr double kPastBoundSeconds = 10;
// Lets the line hand the simulator what the driver wrote before it ended.
constexpr int kLineSettleMs = 30;

// Seconds on the monotonic clock. Event moments are computed from the times in the register log
// and compared with this, so both have to use the same clock.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A descriptor closed with its owner.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    // Resetting to -1 makes a second Close, or the destructor after an early Close, do nothing;
    // otherwise it could close an unrelated descriptor that has been given the same number.
    fd = -1;
  }
};

// A pipe filled to the brim, its read end held by the soak: a standard
// error that takes nothing until the soak starts reading it.
struct FilledPipe {
  Descriptor read;
  Descriptor write;
  // How many bytes precede the driver's own output in the pipe; RunPlan cuts that many off what it
  // drained.
  std::size_t filler = 0;
  FilledPipe() {
    int ends[2];
    // Non-blocking mode lets the filling loops stop at a full pipe instead of hanging. The read
    // end stays that way, so draining stops when the pipe is empty; the write end is switched back
    // to blocking, so a driver that writes to it waits.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
    read.fd = ends[0];
    write.fd = ends[1];
    const std::string chunk(4096, 'p');
    ssize_t n;
    // Whole chunks go in first, then single bytes fill any room too small for a chunk. Both loops
    // end on the failed write.
    while ((n = ::write(write.fd, chunk.data(), chunk.size())) > 0)
      filler += static_cast<std::size_t>(n);
    while (::write(write.fd, "p", 1) > 0) ++filler;
    ::fcntl(write.fd, F_SETFL, ::fcntl(write.fd, F_GETFL) & ~O_NONBLOCK);
  }
};

// Lines of a descriptor read as they come, the last one kept until its end.
struct LineReader {
  // Carries an unfinished line over to the next call: "ab" followed by "c\nd" yields the line
  // "abc" and leaves "d" waiting.
  std::string partial;
  std::vector<std::string> lines;
  // False at the end of the stream.
  bool ReadSome(int fd) {
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        partial.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
          lines.push_back(partial.substr(0, end));
          partial.erase(0, end + 1);
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EAGAIN means only that nothing is there for now, so the stream goes on; a read of 0 or any
      // other error counts as the end.
      return n < 0 && errno == EAGAIN;
    }
  }
};

struct ChildContext {
  int standardError = -1;
};

// Runs in the forked child after its standard streams are in place and before execve, so it keeps
// to async-signal-safe calls. Returning false makes the child exit with 125 instead of running the
// driver.
bool BeforeTheDriver(const void* context) noexcept {
  const auto& given = *static_cast<const ChildContext*>(context);
  // A process group of its own, whose parent stays in another group of the
  // session: never orphaned, so a stopped run is never woken behind the soak.
  if (::setpgid(0, 0) != 0) return false;
  // A signal mask survives fork and exec. A signal blocked in the soak would stay pending in the
  // driver, and the planned event would not take effect.
  sigset_t none;
  sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) return false;
  // Replaces the file Child had set up as standard error; dup2 clears close-on-exec on the copy. A
  // negative descriptor keeps Child's file.
  return given.standardError < 0 || ::dup2(given.standardError, STDERR_FILENO) >= 0;
}

// Failing to remove is tolerated here, but a leftover sim.log then makes mkfifo fail, which
// RunPlan reports as a problem.
void Empty(const std::string& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  std::filesystem::create_directories(directory);
}

}  // namespace

RunRecord RunPlan(const Plan& plan, const Programs& programs, const std::string& directory) {
  RunRecord run;
  run.plan = plan;
  Empty(directory);
  const std::string logPath = directory + "/sim.log";
  if (::mkfifo(logPath.c_str(), 0600) != 0) {
    run.problem = std::string("mkfifo: ") + std::strerror(errno);
    return run;
  }
  // Opened before the simulator starts, so that its own open for writing finds a reader.
  // O_NONBLOCK lets this open return although nobody writes yet.
  Descriptor logRead(::open(logPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (logRead.fd < 0) {
    run.problem = std::string("opening the log: ") + std::strerror(errno);
    return run;
  }

  testing::ChildOptions simulatorOptions;
  simulatorOptions.program = programs.simulator;
  simulatorOptions.arguments = {"--answer", AnswerScript(plan), "--log", logPath};
  if (const int after = HangUpAfter(plan); after > 0) {
    simulatorOptions.arguments.insert(simulatorOptions.arguments.end(),
                                      {"--count", std::to_string(after)});
  }
  std::optional<testing::Child> simulator;
  simulator.emplace(simulatorOptions);

  LineReader log;
  const double servingBy = Now() + kServingWaitSeconds;
  while (log.lines.empty() && Now() < servingBy) {
    pollfd watched{logRead.fd, POLLIN, 0};
    ::poll(&watched, 1, 50);
    log.ReadSome(logRead.fd);
  }
  if (log.lines.empty()) {
    run.problem = "the simulator did not start";
    return run;
  }
  const std::string device = ReadRegisterLog(log.lines).path;

  std::optional<FilledPipe> standardError;
  if (plan.event == EventKind::kFullStandardError || plan.event == EventKind::kHeldStandardError) {
    standardError.emplace();
  }
  ChildContext context{standardError ? standardError->write.fd : -1};
  testing::ChildOptions driverOptions;
  driverOptions.program = programs.driver;
  if (plan.verbose) driverOptions.arguments.push_back("-v");
  if (plan.exitStatus) driverOptions.arguments.push_back("--exit-status");
  driverOptions.arguments.push_back(Commands()[static_cast<std::size_t>(plan.command)].commandLine);
  // The driver sees just the four variables below, so nothing set in the soak's own environment
  // can alter a run.
  driverOptions.inheritEnvironment = false;
  driverOptions.environment = {{"PATH", "/usr/bin:/bin"},
                               {"VELMORAT_COM2", device},
                               {"VELMORAT_COM1", "/nonexistent/velmorat-com1"},
                               {"VELMORAT_TRACE", directory + "/trace.log"}};
  driverOptions.workingDirectory = directory;
  driverOptions.beforeExec = BeforeTheDriver;
  driverOptions.beforeExecContext = &context;

  auto& view = run.view;
  // Taken before the fork, so the measured time includes starting the process and an event
  // anchored to the start counts from here.
  view.startedAt = Now();
  testing::Child driver(driverOptions);
  // The driver holds the only write end: the read end sees its end.
  if (standardError) standardError->write.Close();

  // Moments still to come; kNever when there is none.
  constexpr double kNever = std::numeric_limits<double>::infinity();
  double eventDue = kNever;
  double continueDue = kNever;
  bool draining = false;
  std::string drained;
  // Ends the loop even if the driver never does. An event that ends the driver can only bring this
  // deadline forward.
  double hardDeadline = view.startedAt + Bound(plan, std::nullopt) + kPastBoundSeconds;
  std::size_t seen = 0;
  if (plan.event != EventKind::kNone && plan.anchor == Anchor::kStart) {
    eventDue = view.startedAt + plan.offsetSeconds;
  }
  bool ended = false;
  bool logEnded = false;
  while (!ended) {
    // The anchor of the event, once the log has told it.
    for (; seen < log.lines.size(); ++seen) {
      // Arms the event once: lines read after it is due or has happened are skipped, so a repeated
      // number in the log cannot fire it again.
      if (plan.event == EventKind::kNone || eventDue != kNever || view.eventAt || draining) {
        continue;
      }
      const auto parsed = ReadRegisterLog({log.lines[seen]});
      if (plan.anchor == Anchor::kTransmission) {
        for (const auto& t : parsed.transmissions) {
          if (t.number == plan.anchorTransmission) eventDue = t.at + plan.offsetSeconds;
        }
      } else if (plan.anchor == Anchor::kAnswer) {
        for (const auto& b : parsed.answers) {
          if (b.number == plan.anchorTransmission) eventDue = b.at + plan.offsetSeconds;
        }
      }
    }
    const double now = Now();
    if (now >= eventDue) {
      eventDue = kNever;
      switch (plan.event) {
        case EventKind::kEndingSignal:
          ::kill(driver.pid(), plan.signal);
          break;
        case EventKind::kKill:
          ::kill(driver.pid(), SIGKILL);
          break;
        case EventKind::kStopAndContinue:
          ::kill(driver.pid(), SIGSTOP);
          continueDue = Now() + plan.holdSeconds;
          break;
        case EventKind::kHeldStandardError:
          draining = true;
          break;
        case EventKind::kNone:
        case EventKind::kFullStandardError:
          break;
      }
      // Noted after the signal has been sent, so the deadline derived from it does not start
      // before the event.
      view.eventAt = Now();
      const bool cuts = plan.event == EventKind::kEndingSignal || plan.event == EventKind::kKill;
      if (cuts)
        hardDeadline = std::min(hardDeadline, *view.eventAt + Bound(plan, 0) + kPastBoundSeconds);
    }
    if (Now() >= continueDue) {
      ::kill(driver.pid(), SIGCONT);
      continueDue = kNever;
    }
    if (draining) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(standardError->read.fd, buffer, sizeof buffer)) > 0) {
        drained.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (Now() >= hardDeadline) break;
    double next = hardDeadline;
    next = std::min({next, eventDue, continueDue});
    // The pipe is not among the polled descriptors, so while draining the loop wakes at least
    // every 5 ms to empty it.
    if (draining) next = std::min(next, Now() + 0.005);
    // Once the simulator has gone (a hang-up) its log reads as ended for ever.
    pollfd watched[2] = {{logEnded ? -1 : logRead.fd, POLLIN, 0}, {driver.exitFd(), POLLIN, 0}};
    // Rounded up to whole milliseconds below: 0.4 ms left becomes a poll of 1 ms, where rounding
    // down would give 0 and spin until the moment came.
    const double wait = std::max(0.0, next - Now());
    ::poll(watched, 2, static_cast<int>(std::ceil(wait * 1000)));
    if (watched[0].revents != 0) logEnded = !log.ReadSome(logRead.fd);
    if (watched[1].revents != 0) ended = true;
  }
  view.seconds = Now() - view.startedAt;
  // Reached with a continue still due when the loop ended during a stop; the driver is woken
  // before it is collected.
  if (continueDue != kNever) ::kill(driver.pid(), SIGCONT);
  // With 0, a driver that is still running is killed at once and reported as timed out, while one
  // that has just ended is still collected normally.
  const auto result = driver.Wait(ended ? 5 : 0);
  view.timedOut = result.timedOut;
  view.exitStatus = result.exitStatus;
  // After a timeout the signal is the SIGKILL sent by Wait, not something that befell the driver,
  // so it is not passed on.
  view.killedBy = result.timedOut ? 0 : result.signal;
  if (view.timedOut) view.seconds = Now() - view.startedAt;
  view.record = testing::ReadFile(directory + "/KASA.ERR");
  if (!standardError) {
    view.standardError = result.standardError;
  } else if (plan.event == EventKind::kHeldStandardError && draining) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(standardError->read.fd, buffer, sizeof buffer)) > 0) {
      drained.append(buffer, static_cast<std::size_t>(n));
    }
    // The filler comes out first: with 65536 bytes of it and 65580 drained, the last 44 are the
    // driver's. The min keeps substr from throwing when less than the filler was read.
    view.standardError = drained.substr(std::min(drained.size(), standardError->filler));
  }

  // The simulator ends on SIGTERM with its log's end; the line first hands
  // it whatever the driver wrote last.
  ::poll(nullptr, 0, kLineSettleMs);
  if (simulator->Running()) ::kill(simulator->pid(), SIGTERM);
  const double logBy = Now() + kLogEndWaitSeconds;
  // Reads to the end of the log before waiting for the simulator, which could otherwise block on a
  // full FIFO and never exit.
  while (Now() < logBy) {
    pollfd watched{logRead.fd, POLLIN, 0};
    ::poll(&watched, 1, 100);
    if (!log.ReadSome(logRead.fd)) break;
  }
  const auto simulated = simulator->Wait(5);
  // An empty optional also compares unequal to 0, so death by a signal lands here too. The run is
  // judged all the same, so the verdict has to be read together with `problem`.
  if (simulated.exitStatus != 0) {
    run.problem = "the simulator ended with " +
                  (simulated.exitStatus ? "status " + std::to_string(*simulated.exitStatus)
                                        : "signal " + std::to_string(simulated.signal)) +
                  ": " + simulated.standardError;
  }
  run.logLines = log.lines;
  run.log = ReadRegisterLog(log.lines);
  run.trace = testing::ReadFile(directory + "/trace.log").value_or("");
  run.verdict = Judge(plan, run.log, view);
  return run;
}

}  // namespace velmorat::soak
