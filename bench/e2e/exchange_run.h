// One exchange of a subject with the benchmark's register: start the
// subject on a pseudo-terminal, take its transmission, answer as told, and
// time each stage against the monotonic clock.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pty_pair.h"

namespace velmorat::bench {

// Stands for the pseudo-terminal's device in a subject's arguments and
// environment values.
inline constexpr std::string_view kDevicePlaceholder = "{device}";

struct Subject {
  std::string name;
  std::vector<std::string> argv;                                 // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
  // velmorat exits with 0 either way and leaves "KASA.ERR"; the peers say
  // it with their exit status.
  bool failsByRecord = false;
  // Runs on a line whose modem-control requests are answered as a UART
  // answers them.
  bool modemLines = false;
  // The run counts only when the subject asked something of the modem lines:
  // otherwise the line was not taken for a port with modem lines.
  bool usesModemLines = false;
};

struct Answer {
  enum class Kind { kImmediate, kDelayed, kSilent };
  Kind kind = Kind::kImmediate;
  double delaySeconds = 0.0;  // kDelayed: after the transmission's last byte
};

// The subject's memory as /proc shows it while it waits for the answer.
struct MemorySnapshot {
  long peakKiB = -1;  // VmHWM: the peak of the program's own image
  long anonKiB = -1;  // RssAnon
  long fileKiB = -1;  // RssFile
};

struct RunResult {
  std::string problem;  // empty: the run went as the answer means it to
  std::string received;
  double startToFrame = 0.0;  // seconds from just before fork() to the CR
  double answerToExit = 0.0;  // seconds from the written ESC to the exit
  double startToExit = 0.0;
  double cpuSeconds = 0.0;
  long maxRssKiB = 0;
  int modemLineRequests = 0;
  int modemLineRequestsAfterAnswer = 0;  // from the written ESC on
  std::optional<MemorySnapshot> memory;  // taken only when asked for
  std::string standardError;             // what the subject wrote there
};

struct RunOptions {
  std::string expectedTransmission;  // frame and CR
  std::vector<std::string> baseEnvironment;
  bool snapshotMemory = false;  // before answering; kDelayed and kSilent only
};

RunResult RunExchange(const Subject& subject, testing::PtyPair& pty, const Answer& answer,
                      const RunOptions& options);

double MonotonicNow();

}  // namespace velmorat::bench
