// Holds what the caller saw of one run against what the register's log
// says it took: the verdict of a soak run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/soak/soak_plan.h"

namespace velmorat::soak {

// The simulator's event log, read back.
struct LoggedTransmission {
  int number = 0;
  std::string frame;  // hex, as logged
  bool whole = false;
  bool esc = false;  // the script's answer to it is ESC
  double at = 0;
};
struct LoggedAnswerByte {
  int number = 0;
  int byte = 0;
  double at = 0;
};
struct RegisterLog {
  std::string path;  // the served device
  std::vector<LoggedTransmission> transmissions;
  std::vector<LoggedAnswerByte> answers;
  std::optional<std::string> waiting;  // hex of the bytes without a CR at the end
};
RegisterLog ReadRegisterLog(const std::vector<std::string>& lines);

// What the caller saw, and what the soak did to the run.
struct CallerView {
  std::optional<int> exitStatus;
  int killedBy = 0;                          // the signal that ended the process, if one did
  std::optional<std::string> record;         // KASA.ERR's content
  std::optional<std::string> standardError;  // nothing when it could not be read
  double seconds = 0;                        // from the start to the end
  std::optional<double> eventAt;             // when the signal or stop was sent
  double startedAt = 0;                      // monotonic
  bool timedOut = false;                     // the soak had to kill it
};

enum class Violation {
  kFalseSuccess,          // (a) no record while the register took nothing
  kFalseFailure,          // (b) a record although the register took it
  kSignalWithoutRecord,   // (c) 128+N without the record
  kTooManyTransmissions,  // (d)
  kByteAfterEsc,          // (e)
  kOverBound,             // (f)
  kGarbledFrame,          // a transmission other than the command's frame
  kWrongStatus,           // a status the outcome does not give
  kWrongRecord,           // KASA.ERR without its six bytes
  kStandardError,         // standard error says otherwise than the record
  kDiedOfHandledSignal,   // ended by an ending signal after sending
};
inline constexpr int kViolationKinds = 11;
std::string ViolationName(Violation violation);

// Outcomes that are no violation but are counted apart.
enum class Apart {
  kNone,
  kCannotKnow,         // SIGKILL, the register took it: the caller counts it failed
  kSignalBesideEsc,    // a record, the signal sent within moments of the ESC
  kSignalBeforeStart,  // ended by the signal's default before anything was sent
};
std::string ApartName(Apart apart);

struct Verdict {
  std::vector<std::pair<Violation, std::string>> violations;
  Apart apart = Apart::kNone;
  std::string outcome;  // "accepted", "record", "record 143", "killed", ...
  double bound = 0;     // seconds the run may take
};

// How close after the ESC a signal may come and still find the ESC not yet
// on the driver's side of a pseudo-terminal.
inline constexpr double kSignalBesideEscSeconds = 0.002;

// The seconds a run may take from its start: its answers' delays, a stop,
// a standard error that holds it, and the window of a silence nothing cuts
// short; a signal or SIGKILL sent `eventAfterStart` seconds in ends it soon.
double Bound(const Plan& plan, std::optional<double> eventAfterStart);

Verdict Judge(const Plan& plan, const RegisterLog& log, const CallerView& view);

}  // namespace velmorat::soak
