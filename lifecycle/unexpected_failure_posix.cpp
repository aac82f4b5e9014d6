// The start and end of a run on a POSIX system: signals for the interrupt
// keys and for faults.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/standard_streams.h"
#include "lifecycle/unexpected_failure.h"
#include "lifecycle/unexpected_failure_text.h"

namespace velmorat {

namespace {

// What the fault handler needs to know, fixed once at installation.
struct FaultFrame {
  bool installed = false;
  std::uintptr_t stackLow = 0;
  std::uintptr_t stackHigh = 0;
};

FaultFrame faultFrame;

// The kernel keeps a gap below the lowest stack page; a fault there, or a
// little below it when one frame jumps past the gap, is the stack running
// out.
constexpr std::uintptr_t kStackGuardSlack = 4u << 20;
// Above the local of the installing function there are only the frames of
// main's callers, the arguments and the environment.
constexpr std::uintptr_t kStackAboveStart = 1u << 20;
// A stack without a limit still grows into the same region; take it as
// large as any run of this program could make it.
constexpr std::uintptr_t kUnlimitedStack = std::uintptr_t{1} << 30;

FailurePlace PlaceOf(std::uintptr_t address) {
  const auto low32 = static_cast<std::uint32_t>(address & 0xFFFFFFFFu);
  return FailurePlace{static_cast<std::uint16_t>(low32 >> 16),
                      static_cast<std::uint16_t>(low32 & 0xFFFFu)};
}

// Runs in a signal handler: the record first (the run's hook, which only
// writes files), then write(2) and _exit(2), nothing that allocates or
// takes a lock. So there is no prompt (the terminal settings
// and a blocking read are not for a handler) and no close of the channels;
// bytes still buffered for a file are lost with the process.
extern "C" void ReportFault(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const bool stack = (signal == SIGSEGV || signal == SIGBUS) && address >= faultFrame.stackLow &&
                     address < faultFrame.stackHigh;
  const InternalFailure failure =
      stack ? InternalFailure::kOutOfStackSpace : InternalFailure::kFarHeapCorrupt;
  const FailurePlace place = stack ? PlaceOf(address) : FailurePlace{};
  const ReportBuffer report = ComposeReport(failure, place);
  LeaveRecordOnFault();
  WriteStandardOutput(report.view());
  if (FaultReportOnStandardError()) WriteStandardError(ComposeErrorLine(failure, place).view());
  ::_exit(kExitUnexpectedFailure);
}

void FixStackRange() {
  volatile char here = 0;
  const auto start = reinterpret_cast<std::uintptr_t>(&here);
  rlimit limit{};
  std::uintptr_t size = kUnlimitedStack;
  if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < kUnlimitedStack) {
    size = static_cast<std::uintptr_t>(limit.rlim_cur);
  }
  const std::uintptr_t below = size + kStackGuardSlack;
  faultFrame.stackLow = start > below ? start - below : 0;
  faultFrame.stackHigh = start + kStackAboveStart;
}

void Catch(int signal) {
  struct sigaction action {};
  action.sa_sigaction = ReportFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallFaultReport() {
  if (faultFrame.installed) return;
  faultFrame.installed = true;
  FixStackRange();
  // glibc aborts when it finds its heap damaged.
  Catch(SIGABRT);
#ifdef __SANITIZE_ADDRESS__
  // Under AddressSanitizer its own report of a bad access or an exhausted
  // stack says far more than ours, so SIGSEGV and SIGBUS, and the alternate
  // stack its handler runs on, are left to it.
#else
  // The handler needs room of its own when the fault is the stack itself.
  alignas(16) static std::array<char, 64 * 1024> alternateStack;
  stack_t alternate{};
  alternate.ss_sp = alternateStack.data();
  alternate.ss_size = alternateStack.size();
  alternate.ss_flags = 0;
  if (::sigaltstack(&alternate, nullptr) == 0) {
    Catch(SIGSEGV);
    Catch(SIGBUS);
  }
#endif
}

}  // namespace velmorat
