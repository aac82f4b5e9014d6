// The unexpected-failure report as the run-time frame composes it, shared by
// the report of the run and by the platform's fault handler, which must not
// allocate; and the prompt for a key that follows the report on a console.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "lifecycle/console.h"
#include "lifecycle/run.h"

namespace velmorat {

// Long enough for the longest report: CR LF, "Out of stack space", the
// place sentence, CR LF.
inline constexpr std::size_t kReportCapacity = 128;

struct ReportBuffer {
  std::array<char, kReportCapacity> bytes{};
  std::size_t length = 0;

  std::string_view view() const { return {bytes.data(), length}; }
};

// Composes without allocating.
ReportBuffer ComposeReport(InternalFailure failure, FailurePlace place);

// "Hit any key to return to system" between line ends, with the wait for one
// key press that is not shown; the column is 1 afterwards.
void PromptForKey(Console& console);

}  // namespace velmorat
