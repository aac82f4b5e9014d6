// The field rule: the one way the command's fields are read, and the one
// place in frontend/ where a failure is thrown. Everything else in this
// folder gives back a Result (base/failure.h).
//
// Under the field rule a failing operation abandons the step it belongs to,
// the value that step was to set keeps its previous one, and the reading
// goes on with the next step, silently. The callers rely on it: a field too
// large to convert reads as 0, a missing field as empty.
//
// The operations of the field reading (text.h, numbers.h, fields.h) abandon
// their step by `AbandonStep`, which throws a `StepFailure`; a step is one
// lambda handed to `Step`, and what leaves it is a Result:
//
//     if (const auto mode = Step([&] { return SmallInteger(fieldText); })) value = *mode;
//
// The test of a condition goes through `ConditionHolds`: a failing test runs
// the branch for a true condition. Nothing of this rule leaves frontend/:
// what the command reading hands on is plain values.
//
// Failures of the run's own machinery (memory) are no `StepFailure`s and
// pass through every step.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace velmorat {

// A failure in flight inside one step of the field reading, on its way to
// the `Step` that abandons it.
class StepFailure : public std::exception {
 public:
  explicit StepFailure(Failure failure) : failure_(failure) {}
  const Failure& failure() const noexcept { return failure_; }
  const char* what() const noexcept override { return failure_.message.data(); }

 private:
  Failure failure_;
};

// Ends the step the caller is in with `failure`.
[[noreturn]] inline void AbandonStep(Failure failure) { throw StepFailure(failure); }

// Runs one step. Gives back what the step's body returned (Done for a body
// that returns nothing), or the problem that abandoned it.
template <typename StepBody>
auto Step(StepBody&& body) {
  using Value = std::invoke_result_t<StepBody>;
  using Outcome = Result<std::conditional_t<std::is_void_v<Value>, Done, Value>>;
  try {
    if constexpr (std::is_void_v<Value>) {
      std::forward<StepBody>(body)();
      return Outcome(Done{});
    } else {
      return Outcome(std::forward<StepBody>(body)());
    }
  } catch (const StepFailure& failure) {
    return Outcome(Problem{failure.failure(), {}});
  }
}

// The test of a condition as one step: when the test itself fails, the
// branch for a true condition runs.
template <typename Test>
bool ConditionHolds(Test&& test) {
  try {
    return static_cast<bool>(std::forward<Test>(test)());
  } catch (const StepFailure&) {
    return true;
  }
}

}  // namespace velmorat
