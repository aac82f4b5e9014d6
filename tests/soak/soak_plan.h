// One soak run as its seed and index decide it: the command, the register's
// answer to each transmission, the event that befalls the run and when,
// and the course the run takes if the driver keeps its word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmorat::soak {

enum class AnswerKind {
  kEsc,            // ESC at once
  kLateEsc,        // ESC after a while, within the window
  kNak,            // NAK
  kNakAndEsc,      // NAK and ESC in one burst: a NAK
  kNoiseThenEsc,   // bytes that are no answer, then ESC, in one burst
  kEscThenHangUp,  // ESC, then the register's side closes
  kSilence,        // nothing
};
inline constexpr int kAnswerKinds = 7;

enum class EventKind {
  kNone,
  kEndingSignal,  // SIGTERM, SIGHUP, SIGUSR1 or a real-time signal
  kKill,          // SIGKILL
  kStopAndContinue,
  kFullStandardError,  // a full pipe nobody reads
  kHeldStandardError,  // a full pipe that is read from the event's moment on
};
inline constexpr int kEventKinds = 6;

// What the moment of the event is counted from.
enum class Anchor { kStart, kTransmission, kAnswer };

struct PlannedAnswer {
  AnswerKind kind = AnswerKind::kEsc;
  int delayMs = 0;    // kLateEsc
  std::string noise;  // kNoiseThenEsc: bytes that are neither ESC nor NAK
};

struct Plan {
  std::uint64_t seed = 0;
  std::uint64_t index = 0;
  int command = 0;                     // which of Commands()
  std::vector<PlannedAnswer> answers;  // to transmissions 1 to 7
  EventKind event = EventKind::kNone;
  int signal = 0;  // kEndingSignal
  Anchor anchor = Anchor::kStart;
  int anchorTransmission = 1;  // kTransmission, kAnswer: from 1
  double offsetSeconds = 0;    // after the anchor
  double holdSeconds = 0;      // how long a stop or a held standard error lasts
  bool verbose = false;        // -v
  bool exitStatus = false;     // --exit-status
  bool silenceCut = false;     // the event was chosen to cut a silent run short
  // The course if the driver keeps its word.
  int transmissions = 0;  // how many it sends
  bool taken = false;     // the register takes the command
  bool silence = false;   // the last transmission gets no answer
};

struct SoakCommand {
  std::string commandLine;
  std::string frame;  // as the register receives it, CR not included
};
const std::vector<SoakCommand>& Commands();

Plan MakePlan(std::uint64_t seed, std::uint64_t index);

// The simulator's --answer script for the plan's answers.
std::string AnswerScript(const Plan& plan);
// The transmission after whose answer the register hangs up (--count), or
// 0 when it never does.
int HangUpAfter(const Plan& plan);

std::string AnswerName(AnswerKind kind);
std::string EventName(const Plan& plan);  // "SIGTERM", "stop 0.412 s", ...
std::string EventKindName(EventKind kind);
std::string Describe(const Plan& plan);  // one line, for a replay

}  // namespace velmorat::soak
