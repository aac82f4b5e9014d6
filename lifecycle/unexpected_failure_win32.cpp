// The start and end of a run in a Windows console: a console control
// handler for the interrupt keys, an unhandled-exception filter for faults.
#include <windows.h>

#include <cstdint>

#include "base/standard_streams.h"
#include "lifecycle/unexpected_failure.h"
#include "lifecycle/unexpected_failure_text.h"

namespace velmorat {

namespace {

// Room that the thread keeps for the filter once the stack has run out.
constexpr ULONG kStackKeptForTheReport = 64 * 1024;

FailurePlace PlaceOf(std::uintptr_t address) {
  const auto low32 = static_cast<std::uint32_t>(address & 0xFFFFFFFFu);
  return FailurePlace{static_cast<std::uint16_t>(low32 >> 16),
                      static_cast<std::uint16_t>(low32 & 0xFFFFu)};
}

// Runs on what is left of a broken thread: the record first (the run's
// hook, which only writes files), then the report; nothing that allocates
// or takes a lock, so no prompt and no close of the channels; bytes still buffered
// for a file are lost with the process.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
  const bool stack = record.ExceptionCode == EXCEPTION_STACK_OVERFLOW;
  const InternalFailure failure =
      stack ? InternalFailure::kOutOfStackSpace : InternalFailure::kFarHeapCorrupt;
  const FailurePlace place =
      stack ? PlaceOf(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress)) : FailurePlace{};
  const ReportBuffer report = ComposeReport(failure, place);
  LeaveRecordOnFault();
  WriteStandardOutput(report.view());
  if (FaultReportOnStandardError()) WriteStandardError(ComposeErrorLine(failure, place).view());
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(kExitUnexpectedFailure));
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallFaultReport() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ULONG kept = kStackKeptForTheReport;
  ::SetThreadStackGuarantee(&kept);
  ::SetUnhandledExceptionFilter(ReportFault);
}

}  // namespace velmorat
