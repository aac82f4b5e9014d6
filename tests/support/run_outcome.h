// What the tests of the real binary find after a run: the failure record
// of a command the register did not take, and for one it took, a run that
// ends with status 0, says nothing on standard error and leaves no
// "KASA.ERR", checked in one assertion, so that a failure names every part
// that went wrong at once.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace velmorat::testing {

// The failure record as the caller finds it after a failed exchange.
inline constexpr char kRecord[] = " 20 \r\n";

// `record` is the content of "KASA.ERR" after the run, if there is one.
inline ::testing::AssertionResult Accepted(const ChildResult& result,
                                           const std::optional<std::string>& record) {
  std::string wrong;
  if (result.timedOut) {
    wrong += "; the run did not end in time";
  } else if (result.exitStatus != 0) {
    wrong += result.exitStatus ? "; exit status " + std::to_string(*result.exitStatus)
                               : "; no exit status (signal " + std::to_string(result.signal) + ")";
  }
  if (!result.standardError.empty()) wrong += "; standard error \"" + result.standardError + "\"";
  if (record)
    wrong += "; an accepted frame was reported as failed: KASA.ERR holds \"" + *record + "\"";
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong.substr(2);
}

}  // namespace velmorat::testing
