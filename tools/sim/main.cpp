// velmorat-sim: plays the cash register at the far end of the driver's
// serial line. One thread, one poll() on the line and on the end signals;
// delayed answers and the wire's pace only shorten the poll's timeout.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/event_log.h"
#include "tools/sim/options.h"
#include "tools/sim/report.h"
#include "tools/sim/served_line.h"
#include "tools/sim/simulated_register.h"
#include "tools/sim/telnet.h"

namespace velmorat::sim {
namespace {

using Clock = std::chrono::steady_clock;

// How long the end waits for the driver to take the last answer.
constexpr int kLastAnswerLingerMs = 2000;
// How long --telnet waits for the virtual machine's socket.
constexpr int kTelnetConnectWaitMs = 10000;

// SIGINT and SIGTERM arrive on a descriptor beside the line, so that the end
// goes through the same path (and the same destructors) as --count.
FileDescriptor EndSignals() {
  sigset_t signals;
  ::sigemptyset(&signals);
  ::sigaddset(&signals, SIGINT);
  ::sigaddset(&signals, SIGTERM);
  if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
    throw std::runtime_error("blocking SIGINT and SIGTERM failed");
  }
  FileDescriptor fd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (fd.get() < 0) throw std::runtime_error("signalfd failed");
  return fd;
}

bool Emit(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return !std::ferror(stdout);
}

// The time left until `due` for ppoll(), to the nanosecond: a paced answer
// that waited out whole milliseconds would arrive up to one late.
struct Timeout {
  timespec left{};
  const timespec* get() const { return forever ? nullptr : &left; }
  bool forever = true;
};

Timeout TimeUntil(std::optional<Clock::time_point> due) {
  Timeout timeout;
  if (!due) return timeout;
  const auto nanoseconds = std::clamp<long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(*due - Clock::now()).count(), 0,
      3600LL * 1'000'000'000);
  timeout.forever = false;
  timeout.left.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
  timeout.left.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  return timeout;
}

enum class Outcome { kEnded, kOutputGone, kLineGone };

// The transmissions that came due, and the answer bytes once they are out.
bool LogDue(EventLog* log, const Due& due, std::optional<Clock::time_point> written) {
  if (log == nullptr) return true;
  for (const auto& arrived : due.arrived) {
    if (!log->Write(LoggedTransmission(arrived))) return false;
  }
  if (!written) return true;
  for (std::size_t i = 0; i < due.answers.size(); ++i) {
    const auto byte = static_cast<unsigned char>(due.answers[i]);
    if (!log->Write(LoggedAnswerByte(due.answering[i], byte, *written))) return false;
  }
  return true;
}

// Reads the line and answers until --count is through or an end signal
// comes.
Outcome Run(const ServedLine& line, const FileDescriptor& endSignals, SimulatedRegister& simulated,
            EventLog* log) {
  std::optional<TelnetReader> telnet;
  if (line.telnet) telnet.emplace();
  while (true) {
    const auto due = simulated.Advance(Clock::now());
    for (const auto& report : due.lines) {
      if (!Emit(report)) return Outcome::kOutputGone;
    }
    if (!LogDue(log, due, std::nullopt)) return Outcome::kOutputGone;
    if (!due.answers.empty() || !due.breaksBefore.empty()) {
      if (!WriteAnswers(line, due.answers, due.breaksBefore)) return Outcome::kLineGone;
      if (!LogDue(log, Due{{}, {}, due.answers, due.answering, {}}, Clock::now())) {
        return Outcome::kOutputGone;
      }
    }
    if (simulated.Finished()) {
      WaitUntilTaken(line, kLastAnswerLingerMs);
      return Outcome::kEnded;
    }
    // Once --count is reached the line is no longer read, only answered.
    pollfd watched[2] = {{simulated.Done() ? -1 : line.io.get(), POLLIN, 0},
                         {endSignals.get(), POLLIN, 0}};
    const auto timeout = TimeUntil(simulated.NextEvent());
    if (::ppoll(watched, 2, timeout.get(), nullptr) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (watched[1].revents != 0) return Outcome::kEnded;
    if (watched[0].revents == 0) continue;
    char buffer[512];
    const auto count = ::read(line.io.get(), buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A virtual machine that stops closes its socket: the end of its line.
    if (count == 0 && telnet) return Outcome::kEnded;
    if (count <= 0) return Outcome::kLineGone;
    std::string received(buffer, static_cast<std::size_t>(count));
    if (telnet) received = telnet->Take(received);
    simulated.Take(received, Clock::now());
  }
}

int Serve(const SimOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto endSignals = EndSignals();
  const auto line = !options.telnet.empty()
                        ? ConnectTelnetSocket(options.telnet, kTelnetConnectWaitMs)
                    : !options.device.empty() ? OpenSerialDevice(options.device)
                                              : OpenPseudoTerminal();
  std::optional<DeviceLink> link;
  if (!options.link.empty()) link.emplace(options.link, line.path);
  std::optional<EventLog> log;
  if (!options.log.empty()) {
    log.emplace(options.log);
    if (!log->Write(LoggedServing(line.path, Clock::now()))) return 1;
  }
  if (!Emit(options.json ? JsonServingLine(line.path, options.link)
                         : "velmorat-sim: serving " + line.path)) {
    return 1;
  }
  SimulatedRegister simulated(options);
  const auto outcome = Run(line, endSignals, simulated, log ? &*log : nullptr);
  if (log && !log->Write(LoggedEnd(simulated.Waiting(), Clock::now()))) return 1;
  if (outcome == Outcome::kOutputGone || !Emit(simulated.Summary())) return 1;
  if (outcome == Outcome::kLineGone) {
    std::fprintf(stderr, "velmorat-sim: the line is gone\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace velmorat::sim

int main(int argc, char** argv) {
  using namespace velmorat::sim;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto parsed = ParseOptions(arguments);
  if (!parsed.error.empty()) {
    std::fputs(OptionErrorLine(parsed.error).c_str(), stderr);
    return 2;
  }
  if (parsed.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::fputs(VersionText().c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  try {
    return Serve(parsed.options);
  } catch (const std::runtime_error& failure) {
    std::fprintf(stderr, "velmorat-sim: %s\n", failure.what());
    return 1;
  }
}
