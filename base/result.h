// Numbered failures, and the one way every folder below app/ reports that
// an operation did not do its work: a Result that holds either the value
// or the Problem it met.
//
// A Problem carries the failure's number and message and, where the system
// gave one, its reason in words (`detail`), for the few places that tell a
// user. Nothing is thrown to say that an operation failed; exceptions are
// left to what the run cannot recover from (memory), which main() catches.
//
// The command's fields are read by a rule of their own, in which a failing
// step is skipped (frontend/field_rule.h).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velmorat {

struct Failure {
  int code = 0;
  std::string_view message;

  friend bool operator==(const Failure& a, const Failure& b) { return a.code == b.code; }
};

namespace failures {
inline constexpr Failure kIllegalFunctionCall{5, "Illegal function call"};
inline constexpr Failure kOverflow{6, "Overflow"};
inline constexpr Failure kTypeMismatch{13, "Type mismatch"};
inline constexpr Failure kBadFileNameOrNumber{52, "Bad file name or number"};
inline constexpr Failure kDeviceIoError{57, "Device I/O error"};
inline constexpr Failure kDeviceUnavailable{68, "Device unavailable"};
inline constexpr Failure kCommunicationBufferOverflow{69, "Communication-buffer overflow"};
}  // namespace failures

// What an operation met instead of doing its work.
struct Problem {
  Failure failure;
  std::string detail;  // the system's reason in words; empty when there is none
  // The cause may pass by itself (a device that is not plugged in yet), so
  // that the same operation is worth trying again.
  bool transient = false;
};

// What an operation that has nothing to deliver but its success gives back.
struct Done {};

// The value of an operation, or the problem that kept it from one.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : held_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Problem problem) : held_(std::in_place_index<1>, std::move(problem)) {}  // NOLINT

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(held_); }
  const T& value() const { return std::get<0>(held_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Problem& problem() const { return std::get<1>(held_); }

 private:
  std::variant<T, Problem> held_;
};

}  // namespace velmorat
