/*
 * Composes the text of an internal failure in fixed buffers, as a console report between CR LF
 * pairs or as one prefixed line for standard error. The ordinary report path and the fault
 * handlers share these composers. Beside them stand two process-wide atomic settings that a fault
 * handler reads: the hook that leaves the failure record, and whether standard error is told.
 */
#include "lifecycle/unexpected_failure.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lifecycle/unexpected_failure_text.h"

namespace velmorat {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Composes without allocating: the fault handler shares this code.
void Append(ReportBuffer& report, std::string_view text) {
  for (const char c : text) {
    // A full buffer cuts the text here, so a long message loses its tail and never overruns.
    if (report.length == report.bytes.size()) return;
    report.bytes[report.length++] = c;
  }
}

void AppendHex4(ReportBuffer& report, std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  // Highest digit first, leading zeros kept: 0x0A2F gives 0, A, 2, F at shifts 12, 8, 4 and 0.
  for (int shift = 12; shift >= 0; shift -= 4) {
    const auto digit = static_cast<std::size_t>((value >> shift) & 0xF);
    Append(report, kDigits.substr(digit, 1));
  }
}

// For the other failures the place is ignored and the message stands alone.
bool ReportsPlace(InternalFailure failure) {
  return failure == InternalFailure::kStringSpaceCorrupt ||
         failure == InternalFailure::kOutOfStackSpace;
}

// The run's hook, in atomics that a signal handler may read: the context is
// stored before the hook and read after it.
struct FaultRecordCell {
  std::atomic<FaultRecordHook> hook{nullptr};
  std::atomic<void*> context{nullptr};
};

constinit FaultRecordCell faultRecordCell;

constinit std::atomic<bool> faultReportOnStandardError{true};

constexpr std::string_view kErrorLinePrefix = "velmorat: ";

void AppendFailure(ReportBuffer& report, InternalFailure failure, FailurePlace place) {
  Append(report, InternalFailureMessage(failure));
  if (ReportsPlace(failure)) {
    // Every step of the program is line 0 of its one module.
    Append(report, " in line 0 of module ");
    Append(report, kModuleName);
    Append(report, " at address ");
    AppendHex4(report, place.segment);
    Append(report, ":");
    AppendHex4(report, place.offset);
  }
}

void WriteToConsole(Console& console, std::string_view bytes) {
  if (console.device.write) console.device.write(bytes);
}

}  // namespace

ReportBuffer ComposeReport(InternalFailure failure, FailurePlace place) {
  ReportBuffer report;
  Append(report, kLineEnd);
  AppendFailure(report, failure, place);
  Append(report, kLineEnd);
  return report;
}

ReportBuffer ComposeErrorLine(InternalFailure failure, FailurePlace place) {
  ReportBuffer line;
  Append(line, kErrorLinePrefix);
  AppendFailure(line, failure, place);
  Append(line, "\n");
  return line;
}

void SetFaultReportOnStandardError(bool told) { faultReportOnStandardError.store(told); }

bool FaultReportOnStandardError() { return faultReportOnStandardError.load(); }

void SetFaultRecordHook(FaultRecordHook hook, void* context) {
  // With the hook null while the context changes, a fault between these stores finds no hook,
  // rather than the old hook with the new context.
  faultRecordCell.hook.store(nullptr);
  faultRecordCell.context.store(context);
  faultRecordCell.hook.store(hook);
}

void LeaveRecordOnFault() {
  // One load serves both the test and the call, so a hook cleared in between cannot turn into a
  // call through null.
  const FaultRecordHook hook = faultRecordCell.hook.load();
  if (hook != nullptr) hook(faultRecordCell.context.load());
}

std::string_view InternalFailureMessage(InternalFailure failure) {
  switch (failure) {
    case InternalFailure::kStringSpaceCorrupt:
      return "String space corrupt";
    case InternalFailure::kOutOfStackSpace:
      return "Out of stack space";
    case InternalFailure::kDosMemoryArenaError:
      return "DOS memory-arena error";
    case InternalFailure::kFarHeapCorrupt:
      return "Far heap corrupt";
  }
  // Reached only by a value outside the enumerators.
  return "Far heap corrupt";
}

// Allocates its string, so it is not for a fault handler, which uses ComposeReport directly.
std::string UnexpectedFailureText(InternalFailure failure, FailurePlace place) {
  return std::string(ComposeReport(failure, place).view());
}

int UnexpectedFailureReport(InternalFailure failure, FailurePlace place, Console& console,
                            const std::function<void()>& closeLine, bool inputIsTerminal,
                            const std::function<void(std::string_view)>& writeError) {
  // Composed in place: the report may be the answer to exhausted memory.
  const ReportBuffer report = ComposeReport(failure, place);
  WriteToConsole(console, report.view());
  // The report ends in CR LF, which leaves the cursor in the first column.
  console.column = 1;
  if (writeError) {
    const ReportBuffer line = ComposeErrorLine(failure, place);
    // Takes off the "\n" that ComposeErrorLine adds, as writeError expects a line without its end.
    writeError(line.view().substr(0, line.length - 1));
  }
  // Closed before the prompt, so the serial line is not held while a person is awaited.
  if (closeLine) closeLine();
  if (inputIsTerminal && console.device.isTerminal) PromptForKey(console);
  return kExitUnexpectedFailure;
}

}  // namespace velmorat
