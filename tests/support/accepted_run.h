// What every test of the real binary checks after a frame the register
// took: the run ends with status 0, says nothing on standard error, and
// leaves no "KASA.ERR". One assertion, so that each failure names every
// part that went wrong at once.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace velmorat::testing {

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
