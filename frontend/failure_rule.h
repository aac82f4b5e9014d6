// The rule by which the command's fields are read: a failing operation
// abandons the step it belongs to, the value that step was to set keeps its
// previous one, and the reading goes on with the next step, silently. The
// callers rely on it: a field too large to convert reads as 0, a missing
// field as empty.
//
// The operations of this folder report a failure by throwing `RunFailure`
// (via `Fail`); a step is one lambda handed to `Step`:
//
//     Step([&] { mode = SmallInteger(fieldText); });
//
// The test of a condition goes through `ConditionHolds`: a failing test runs
// the branch for a true condition. Nothing of this rule leaves frontend/:
// what the command reading hands on is plain values.
//
// Failures of the run's own machinery (memory) are no `RunFailure`s and pass
// through every step.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"

namespace velmorat {

// A failure in flight inside one step.
class RunFailure : public std::exception {
 public:
  explicit RunFailure(Failure failure) : failure_(failure) {}
  const Failure& failure() const noexcept { return failure_; }
  const char* what() const noexcept override { return failure_.message.data(); }

 private:
  Failure failure_;
};

[[noreturn]] inline void Fail(Failure failure) { throw RunFailure(failure); }

// Runs one step. Returns the problem that abandoned it, or nothing when the
// step ran to its end.
template <typename StepBody>
std::optional<Problem> Step(StepBody&& body) {
  try {
    std::forward<StepBody>(body)();
    return std::nullopt;
  } catch (const RunFailure& failure) {
    return Problem{failure.failure(), {}};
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

}  // namespace velmorat
