// The unexpected-failure report as the run-time frame composes it, shared by
// the report of the run and by the platform's fault handler, which must not
// allocate.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "lifecycle/unexpected_failure.h"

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

// The same report as one line of standard error, "velmorat: " before it
// and LF after it, as the run tells every other end there; composes
// without allocating.
ReportBuffer ComposeErrorLine(InternalFailure failure, FailurePlace place);

}  // namespace velmorat
