/*
 * Plays the register's side of one exchange and turns it into a RunResult. RunExchange builds a
 * Launch from the subject, starts it and waits through Await, which reports bytes, the subject's
 * end or a passed deadline. The stages follow in order: transmission, delay and memory snapshot
 * where asked for, answer, end, reaping, checks. The first problem found stays in the result,
 * because later checks run only while it is empty. Deadlines and stage times share the clock of
 * MonotonicNow.
 */
#include "bench/e2e/exchange_run.h"

#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "bench/e2e/subject_process.h"
#include "tests/support/child_process.h"
#include "tests/support/register_bytes.h"

namespace velmorat::bench {

namespace {

// Counted from just before the start, not from the last byte. The problem text in RunExchange
// names the same 10 s and has to change with it.
constexpr double kTransmissionWaitSeconds = 10.0;
// Past the subject's own window, so that a late end counts as a problem
// rather than as a measurement.
constexpr double kEndWaitAfterAnswerSeconds = 10.0;
constexpr double kEndWaitSilentSeconds = 40.0;

// The search goes on behind the inserted device, so the inserted characters are not searched
// again.
std::string WithDevice(std::string text, const std::string& device) {
  for (std::size_t at = text.find(kDevicePlaceholder); at != std::string::npos;
       at = text.find(kDevicePlaceholder, at + device.size())) {
    text.replace(at, kDevicePlaceholder.size(), device);
  }
  return text;
}

// An inherited entry gives way when the subject sets the same name. The "=" is part of the
// comparison: a subject's "PATH" replaces "PATH=/bin" and leaves "PATHEXT=x" alone.
std::vector<std::string> SubjectEnvironment(const Subject& subject, const RunOptions& options,
                                            const std::string& device) {
  std::vector<std::string> environment;
  for (const std::string& entry : options.baseEnvironment) {
    bool replaced = false;
    for (const auto& [name, value] : subject.environment) {
      replaced = replaced || entry.starts_with(name + "=");
    }
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : subject.environment) {
    environment.push_back(name + "=" + WithDevice(value, device));
  }
  return environment;
}

Launch LaunchOf(const Subject& subject, const RunOptions& options, const std::string& device,
                const testing::TemporaryDirectory& directory) {
  Launch launch;
  for (const std::string& argument : subject.argv)
    launch.argv.push_back(WithDevice(argument, device));
  launch.environment = SubjectEnvironment(subject, options, device);
  launch.workingDirectory = directory.path();
  if (subject.modemLines) launch.modemLineDevice = device;
  return launch;
}

// The line feed and the colon keep a field from matching inside another name. The number is read
// from size + 2 characters past the match, 7 for "VmHWM"; strtol skips the blanks and stops at the
// unit. Gives -1 when the field is absent.
long StatusKiB(const std::string& status, const std::string& field) {
  const std::size_t at = status.find("\n" + field + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + field.size() + 2, nullptr, 10);
}

MemorySnapshot SnapshotMemory(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::ostringstream content;
  // The added line feed lets the first line match like the others. If the file cannot be opened
  // nothing follows it, and all three values become -1.
  content << "\n" << file.rdbuf();
  const std::string status = content.str();
  return {StatusKiB(status, "VmHWM"), StatusKiB(status, "RssAnon"), StatusKiB(status, "RssFile")};
}

// Appends what has arrived on the register's side without waiting; returns
// how many bytes that was.
std::size_t TakeArrived(testing::PtyPair& pty, std::string& received) {
  std::size_t taken = 0;
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::read(pty.MasterFd(), chunk, sizeof chunk);
    if (n > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return taken;  // EAGAIN: nothing more for now
  }
}

// Drops whatever an earlier run left in either direction.
void Discard(testing::PtyPair& pty) {
  std::string ignored;
  while (TakeArrived(pty, ignored) > 0) {
  }
  ::tcflush(pty.SlaveFd(), TCIOFLUSH);
}

// Rounded up, so that 0.3 ms left waits 1 ms instead of polling with 0 in a tight loop.
int PollMilliseconds(double deadline) {
  const double left = deadline - MonotonicNow();
  return left <= 0.0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
}

enum class Event { kBytes, kEnded, kTimedOut };

// Waits for bytes from the subject or its end, whichever comes first.
Event Await(testing::PtyPair& pty, const SubjectProcess& process, double deadline,
            std::string& received) {
  for (;;) {
    // Bytes already there are reported before the end is looked at. Bytes that come between this
    // read and the poll can still be unread when kEnded is returned.
    if (TakeArrived(pty, received) > 0) return Event::kBytes;
    pollfd watched[2] = {{pty.MasterFd(), POLLIN, 0}, {process.exitFd(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, PollMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    if ((watched[1].revents & POLLIN) != 0) return Event::kEnded;
    if (ready == 0 && MonotonicNow() >= deadline) return Event::kTimedOut;
  }
}

// The subject's end, or the deadline; bytes it sends meanwhile are kept.
bool AwaitEnd(testing::PtyPair& pty, const SubjectProcess& process, double deadline,
              std::string& received) {
  for (;;) {
    switch (Await(pty, process, deadline, received)) {
      case Event::kBytes:
        continue;
      case Event::kEnded:
        return true;
      case Event::kTimedOut:
        return false;
    }
  }
}

// Gives an empty text when the end fits the answer. A subject that fails by record must exit with
// 0 either way and leave KASA.ERR only after silence; another must exit with 0 when answered and 1
// when not.
std::string OutcomeProblem(const Subject& subject, const Answer& answer,
                           const std::optional<int> status, bool recordLeft) {
  const bool accepted = answer.kind != Answer::Kind::kSilent;
  if (!status) return "did not exit normally";
  if (subject.failsByRecord) {
    if (*status != 0) return "exit status " + std::to_string(*status);
    if (accepted && recordLeft) return "left KASA.ERR although the frame was accepted";
    if (!accepted && !recordLeft) return "left no KASA.ERR after the silent window";
    return {};
  }
  if (*status != (accepted ? 0 : 1)) return "exit status " + std::to_string(*status);
  return {};
}

std::string ErrorText(const std::string& text) {
  return text.empty() ? std::string() : " (standard error: " + text.substr(0, 200) + ")";
}

}  // namespace

double MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

RunResult RunExchange(const Subject& subject, testing::PtyPair& pty, const Answer& answer,
                      const RunOptions& options) {
  RunResult result;
  // A fresh working directory, so that a "KASA.ERR" belongs to one run only.
  const testing::TemporaryDirectory directory;
  const Launch launch = LaunchOf(subject, options, pty.SlavePath(), directory);
  // Done before the start: later, it could throw away the subject's own first bytes.
  Discard(pty);

  // Taken before the process exists, so startToFrame and startToExit include its creation.
  const double started = MonotonicNow();
  SubjectProcess process(launch);

  const std::size_t wanted = options.expectedTransmission.size();
  const double transmissionDeadline = started + kTransmissionWaitSeconds;
  double frameAt = 0.0;
  while (result.received.size() < wanted) {
    const Event event = Await(pty, process, transmissionDeadline, result.received);
    frameAt = MonotonicNow();
    if (event == Event::kEnded) {
      // The last bytes may have become readable in the same poll as the end.
      TakeArrived(pty, result.received);
      result.problem = "ended before its transmission was complete";
      break;
    }
    if (event == Event::kTimedOut) {
      result.problem = "no complete transmission within 10 s";
      break;
    }
  }
  result.startToFrame = frameAt - started;
  // A read takes all that has arrived, so the text may be longer than wanted. Extra bytes already
  // here count as other bytes; later ones are caught further down.
  if (result.problem.empty() && result.received != options.expectedTransmission) {
    result.problem = "sent other bytes than the article frame and CR";
  }

  double answeredAt = frameAt;
  // Depends on the wording above: of the problems set so far, only the one for an early end starts
  // with "ended".
  bool ended = !result.problem.empty() && result.problem.starts_with("ended");
  if (result.problem.empty()) {
    if (answer.kind == Answer::Kind::kDelayed) {
      std::string late;
      if (AwaitEnd(pty, process, frameAt + answer.delaySeconds, late)) {
        result.problem = "ended before the answer";
        ended = true;
      }
      result.received += late;
    }
    if (options.snapshotMemory && !ended) result.memory = SnapshotMemory(process.pid());
    if (answer.kind != Answer::Kind::kSilent && !ended) {
      pty.Send(testing::kEscAnswer);
      // Read after the send. In a silent run answeredAt stays at the frame's arrival, so
      // answerToExit counts from there.
      answeredAt = MonotonicNow();
    }
  }
  if (!ended) {
    const double endWait =
        answer.kind == Answer::Kind::kSilent ? kEndWaitSilentSeconds : kEndWaitAfterAnswerSeconds;
    // A run that has already failed is still given this wait before it is killed, and keeps its
    // first problem.
    ended = AwaitEnd(pty, process, answeredAt + endWait, result.received);
    if (!ended && result.problem.empty()) result.problem = "did not end in time";
  }
  // Read before Kill and Reap, so that their cost is not counted.
  const double endedAt = MonotonicNow();
  if (!ended) process.Kill();
  const ProcessEnd end = process.Reap();
  result.answerToExit = endedAt - answeredAt;
  result.startToExit = endedAt - started;
  result.cpuSeconds = end.cpuSeconds;
  result.maxRssKiB = end.maxRssKiB;
  result.standardError = end.standardError;
  for (const double at : end.modemLines.requestTimes) {
    ++result.modemLineRequests;
    if (answer.kind != Answer::Kind::kSilent && at >= answeredAt)
      ++result.modemLineRequestsAfterAnswer;
  }

  if (result.problem.empty() && result.received.size() > wanted) {
    result.problem =
        "sent " + std::to_string(result.received.size() - wanted) + " bytes after its transmission";
  }
  if (result.problem.empty() && subject.usesModemLines && result.modemLineRequests == 0) {
    result.problem = "asked nothing of the modem lines";
  }
  if (result.problem.empty()) {
    result.problem = OutcomeProblem(subject, answer, end.exitStatus,
                                    std::filesystem::exists(directory.File("KASA.ERR")));
  }
  if (!result.problem.empty()) result.problem += ErrorText(end.standardError);
  return result;
}

}  // namespace velmorat::bench
