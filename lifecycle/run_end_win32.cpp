// The end of a run by a console event. The console's handler runs on a
// thread of its own beside the run, so the record has one writer at a
// time: whoever takes it first; the other waits for it to finish.
#include <windows.h>

#include <atomic>
#include <new>

#include "base/clock.h"
#include "lifecycle/run_end.h"
#include "lifecycle/run_end_state.h"

namespace velmorat {

namespace {

enum RecordWriter : int { kFree, kTheRun, kTheHandler, kFinished };

constinit std::atomic<int> recordWriter{kFree};

// The system gives a handler of close, logoff and shutdown five seconds.
constexpr double kLongestWaitForTheRunSeconds = 4.0;
constexpr DWORD kWaitStepMilliseconds = 10;

[[noreturn]] void EndNow(int status) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) ::Sleep(INFINITE);
}

void DiscardLineOutput(const RunEndState& state) {
  const auto line = state.line.load();
  if (line != kNoRunLine) {
    ::PurgeComm(reinterpret_cast<HANDLE>(line), PURGE_TXABORT | PURGE_TXCLEAR);
  }
}

void AwaitTheRunsRecord() {
  const Deadline end = Deadline::FromNow(kLongestWaitForTheRunSeconds);
  while (recordWriter.load() != kFinished && !end.Reached()) ::Sleep(kWaitStepMilliseconds);
}

BOOL WINAPI EndByConsoleEvent(DWORD event) {
  int signal = 0;
  if (event == CTRL_CLOSE_EVENT) signal = kConsoleCloseSignal;
  if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) signal = kLogoffOrShutdownSignal;
  if (signal == 0) return FALSE;  // the interrupt keys are another handler's
  RunEndState& state = TheRunEndState();
  switch (static_cast<RunPhase>(state.phase.load())) {
    case RunPhase::kAccepted:
      EndNow(0);
    case RunPhase::kDelivering: {
      DiscardLineOutput(state);
      int expected = kFree;
      if (recordWriter.compare_exchange_strong(expected, kTheHandler)) {
        if (state.prepared.load()) WriteRecordFile(state.record);
      } else {
        AwaitTheRunsRecord();
      }
      EndNow(kExitSignalBase + signal);
    }
    case RunPhase::kRecordLeft:
      DiscardLineOutput(state);
      AwaitTheRunsRecord();
      EndNow(kExitSignalBase + signal);
    case RunPhase::kNothingToDeliver:
      break;
  }
  return FALSE;  // the system's own end
}

}  // namespace

void InstallRunEndHandlers() { ::SetConsoleCtrlHandler(EndByConsoleEvent, TRUE); }

RecordOutcome LeaveFailureRecord() {
  RunEndState& state = TheRunEndState();
  int current = recordWriter.load();
  while (current == kTheHandler || !recordWriter.compare_exchange_weak(current, kTheRun)) {
    // The console's handler writes it and ends the process.
    if (current == kTheHandler) ::Sleep(INFINITE);
  }
  RecordOutcome outcome{RecordWay::kLost, RecordLoss::kNewFileRefused, ERROR_FILENAME_EXCED_RANGE};
  if (state.prepared.load()) outcome = WriteRecordFile(state.record);
  state.phase.store(static_cast<int>(RunPhase::kRecordLeft));
  recordWriter.store(kFinished);
  if (outcome.way != RecordWay::kLost) {
    try {
      RemoveUnfinishedRecords(state.record.name);
    } catch (const std::bad_alloc&) {
      // The leftovers wait for the next record.
    }
  }
  return outcome;
}

}  // namespace velmorat
