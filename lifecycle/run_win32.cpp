// The start and end of a run in a Windows console: a console control
// handler for the interrupt keys, an unhandled-exception filter for faults,
// console input modes for the key prompt.
#include <windows.h>

#include <cstdint>

#include "lifecycle/failure_report.h"
#include "lifecycle/handle_output_win32.h"
#include "lifecycle/run.h"

namespace velmorat {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr DWORD kPromptPauseMilliseconds = 250;
// Room that the thread keeps for the filter once the stack has run out.
constexpr ULONG kStackKeptForTheReport = 64 * 1024;

void WriteToConsole(Console& console, std::string_view bytes) {
  if (console.device.write) console.device.write(bytes);
}

// Ctrl-C and Ctrl-Break are the interrupt keys; closing the console window,
// logging off and shutting down still end the run.
BOOL WINAPI IgnoreInterruptKeys(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Console input with echo and line editing off for as long as it lives.
class SingleKeyInput {
 public:
  SingleKeyInput() : input_(::GetStdHandle(STD_INPUT_HANDLE)) {
    active_ = ::GetConsoleMode(input_, &saved_) != 0 &&
              ::SetConsoleMode(
                  input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) != 0;
  }
  SingleKeyInput(const SingleKeyInput&) = delete;
  SingleKeyInput& operator=(const SingleKeyInput&) = delete;
  ~SingleKeyInput() {
    if (active_) ::SetConsoleMode(input_, saved_);
  }

  bool active() const { return active_; }

  // Waits for one key to go down; mouse, focus and key-up records pass.
  void AwaitKeyPress() const {
    for (;;) {
      INPUT_RECORD record{};
      DWORD count = 0;
      if (::ReadConsoleInputA(input_, &record, 1, &count) == 0) return;
      if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
  }

  void Discard() const { ::FlushConsoleInputBuffer(input_); }

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

FailurePlace PlaceOf(std::uintptr_t address) {
  const auto low32 = static_cast<std::uint32_t>(address & 0xFFFFFFFFu);
  return FailurePlace{static_cast<std::uint16_t>(low32 >> 16),
                      static_cast<std::uint16_t>(low32 & 0xFFFFu)};
}

// Runs on what is left of a broken thread: nothing that allocates or takes
// a lock, so no prompt and no close of the channels; bytes still buffered
// for a file are lost with the process.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
  const ReportBuffer report =
      record.ExceptionCode == EXCEPTION_STACK_OVERFLOW
          ? ComposeReport(InternalFailure::kOutOfStackSpace,
                          PlaceOf(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress)))
          : ComposeReport(InternalFailure::kFarHeapCorrupt, FailurePlace{});
  WriteAllToHandle(::GetStdHandle(STD_OUTPUT_HANDLE),
                   std::string_view(report.bytes.data(), report.length));
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(kExitUnexpectedFailure));
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// Single-key input is on before the prompt shows, so that no key pressed
// after it is echoed. Without a console to read from the prompt goes without
// its wait.
void PromptForKey(Console& console) {
  const SingleKeyInput input;
  WriteToConsole(console, kLineEnd);
  WriteToConsole(console, kKeyPrompt);
  if (input.active()) {
    ::Sleep(kPromptPauseMilliseconds);
    input.Discard();
    input.AwaitKeyPress();
    input.Discard();
  }
  WriteToConsole(console, kLineEnd);
  console.column = 1;
}

// Removing the handler again gives the keys back exactly the effect they
// had before, whatever the parent process had set.
// Nothing to keep: the handler that goes is the one that came.
struct InterruptKeysOff::Saved {};

InterruptKeysOff::InterruptKeysOff() { ::SetConsoleCtrlHandler(IgnoreInterruptKeys, TRUE); }

InterruptKeysOff::~InterruptKeysOff() { ::SetConsoleCtrlHandler(IgnoreInterruptKeys, FALSE); }

void InstallFaultReport() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ULONG kept = kStackKeptForTheReport;
  ::SetThreadStackGuarantee(&kept);
  ::SetUnhandledExceptionFilter(ReportFault);
}

}  // namespace velmorat
