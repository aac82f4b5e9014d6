// The failure rule: how a failing operation affects the run.
//
// Every operation of the program either delivers its result or fails with a
// numbered failure. A failure abandons the step it belongs to: nothing the
// step would have done after the failing operation is done, so the variable
// the step was to set keeps its previous value, and the run goes on with the
// next step, silently.
//
// Operations report a failure by throwing `RunFailure` (via `Fail`). A step
// of the program is written as one lambda handed to `Step`:
//
//     Step([&] { mode = SmallInteger(fieldText); });
//
// The test of a condition goes through `ConditionHolds`: a failing test runs
// the branch for a true condition. `LastStep` marks the last step of one of
// the program's own operations (the frame encoders, the amount field, the
// serial open): a failure there ends the run normally, which it signals by
// throwing `RunEnded`, caught where the run is driven.
//
// Failures of the run's own machinery (memory, stack) are not `RunFailure`s
// and pass through every step to the unexpected-failure report.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmorat {

struct Failure {
  int code = 0;
  std::string_view message;

  friend bool operator==(const Failure& a, const Failure& b) { return a.code == b.code; }
};

namespace failures {
inline constexpr Failure kIllegalFunctionCall{5, "Illegal function call"};
inline constexpr Failure kOverflow{6, "Overflow"};
inline constexpr Failure kOutOfMemory{7, "Out of memory"};
inline constexpr Failure kTypeMismatch{13, "Type mismatch"};
inline constexpr Failure kOutOfStringSpace{14, "Out of string space"};
inline constexpr Failure kBadFileNameOrNumber{52, "Bad file name or number"};
inline constexpr Failure kBadFileMode{54, "Bad file mode"};
inline constexpr Failure kFileAlreadyOpen{55, "File already open"};
inline constexpr Failure kDeviceIoError{57, "Device I/O error"};
inline constexpr Failure kDiskFull{61, "Disk full"};
inline constexpr Failure kBadFileName{64, "Bad file name"};
inline constexpr Failure kTooManyFiles{67, "Too many files"};
inline constexpr Failure kDeviceUnavailable{68, "Device unavailable"};
inline constexpr Failure kCommunicationBufferOverflow{69, "Communication-buffer overflow"};
inline constexpr Failure kPermissionDenied{70, "Permission denied"};
inline constexpr Failure kPathFileAccessError{75, "Path/File access error"};
inline constexpr Failure kPathNotFound{76, "Path not found"};
}  // namespace failures

// A failure in flight. `detail` carries what the system said (for example
// the errno text of a refused write), for the few places that tell a user.
class RunFailure : public std::exception {
 public:
  explicit RunFailure(Failure failure, std::string detail = {})
      : failure_(failure), detail_(std::move(detail)) {}
  const Failure& failure() const noexcept { return failure_; }
  const std::string& detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return failure_.message.data(); }

 private:
  Failure failure_;
  std::string detail_;
};

// Thrown where the failure rule finds no step to go on with: the run ends
// normally (exit status 0).
struct RunEnded {};

[[noreturn]] inline void Fail(Failure failure, std::string detail = {}) {
  throw RunFailure(failure, std::move(detail));
}

// What a step that failed left behind, for the few callers that look.
struct StepFailure {
  Failure failure;
  std::string detail;
};

// Runs one step. Returns the failure that abandoned it, or nothing when the
// step ran to its end.
template <typename StepBody>
std::optional<StepFailure> Step(StepBody&& body) {
  try {
    std::forward<StepBody>(body)();
    return std::nullopt;
  } catch (const RunFailure& failure) {
    return StepFailure{failure.failure(), failure.detail()};
  }
}

// The test of a condition as one step: when the test itself fails, the
// branch for a true condition runs.
template <typename Test>
bool ConditionHolds(Test&& test) {
  try {
    return static_cast<bool>(std::forward<Test>(test)());
  } catch (const RunFailure&) {
    return true;
  }
}

// The last step of one of the program's own operations: a failure here ends
// the run normally instead of going on.
template <typename StepBody>
void LastStep(StepBody&& body) {
  if (Step(std::forward<StepBody>(body))) throw RunEnded{};
}

}  // namespace velmorat
