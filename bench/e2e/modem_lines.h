// A serial line with modem-control lines, played on a pseudo-terminal.
//
// A pseudo-terminal refuses the requests that a UART answers (TIOCMGET,
// TIOCMSET, TIOCMBIS, TIOCMBIC, and the UART's TIOCGICOUNT and
// TIOCSERGETLSR), so a program on it takes the path it takes on a
// pseudo-terminal, not the one it takes on a real port. Here the measured
// process installs, between its fork and its exec, a seccomp filter that
// hands exactly these requests to the benchmark through a user-notification
// listener, and a thread of the benchmark answers them as a UART with a
// register behind it would. Every other system call goes straight to the
// kernel, and the program runs as shipped: static binaries included, which
// an LD_PRELOAD shim could not enter.
//
// What it does not play: the baud rate. The pseudo-terminal takes every byte
// at once, so TIOCOUTQ reads 0 and the figures are overhead on top of the
// wire's time, as on the plain pseudo-terminal. Each answered request costs a
// round trip through the benchmark's thread (MeasureModemRequestCost() says
// how much) that a real UART's ioctl does not.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <array>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/descriptor_posix.h"

namespace velmorat::bench {

inline constexpr std::size_t kModemFilterLength = 13;
using ModemFilter = std::array<sock_filter, kModemFilterLength>;

// Built before the fork: the child may not allocate.
ModemFilter MakeModemFilter();

// In the child between fork and exec, so async-signal-safe: installs the
// filter and sends its listener over `socketFd`. False on failure.
bool InstallModemFilter(const ModemFilter& filter, int socketFd) noexcept;

// What the program asked of the modem lines in one run.
struct ModemLineLog {
  std::vector<double> requestTimes;  // CLOCK_MONOTONIC seconds, as each one arrived
};

// The UART's side: takes the listener from the benchmark's end of the
// socket pair and answers requests on a thread of its own until Finish().
class ModemLineSupervisor {
 public:
  // Throws std::system_error, or std::runtime_error when the child sent no
  // listener (its filter could not be installed).
  ModemLineSupervisor(int socketFd, std::string devicePath);
  ModemLineSupervisor(const ModemLineSupervisor&) = delete;
  ModemLineSupervisor& operator=(const ModemLineSupervisor&) = delete;
  ~ModemLineSupervisor();

  // Once the process has ended: stops the thread and returns what it saw.
  ModemLineLog Finish();
  // Whether the kernel keeps the listener's wake-ups on one CPU.
  bool syncWakeUp() const { return syncWakeUp_; }

 private:
  void Serve();
  void AnswerOne();
  bool IsTheLine(pid_t pid, int fd);

  UniqueFd listener_;
  UniqueFd stop_;  // an eventfd
  std::string devicePath_;
  std::map<int, bool> lineDescriptors_;  // the program's fd numbers, looked up once
  int modemBits_;
  bool syncWakeUp_ = false;
  ModemLineLog log_;
  std::thread thread_;
};

// The cost of one request answered through the listener, and of one that the
// kernel answers itself (TIOCOUTQ), in seconds, each the median over a loop
// of a child process on the pseudo-terminal `devicePath`.
struct ModemRequestCost {
  double answered = 0.0;
  double direct = 0.0;
  bool syncWakeUp = false;
};
ModemRequestCost MeasureModemRequestCost(const std::string& devicePath);

}  // namespace velmorat::bench
