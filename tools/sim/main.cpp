// velmorat-sim: plays the cash register at the far end of the driver's
// serial line. One thread, one poll() on the line and on the end signals;
// delayed answers only shorten the poll's timeout.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/answer_script.h"
#include "tools/sim/frame_decoder.h"
#include "tools/sim/options.h"
#include "tools/sim/report.h"
#include "tools/sim/served_line.h"
#include "tools/sim/transmission_splitter.h"

namespace velmorat::sim {
namespace {

using Clock = std::chrono::steady_clock;

// How long the end waits for the driver to take the last answer.
constexpr int kLastAnswerLingerMs = 2000;

struct PendingAnswer {
  Clock::time_point due;
  unsigned char byte = 0;
};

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

int MillisecondsUntil(Clock::time_point due) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 3600 * 1000));
}

class Register {
 public:
  explicit Register(const SimOptions& options) : options_(options) {}

  // Decodes, reports and schedules the answer of one transmission; false
  // when standard output is gone.
  bool Receive(const std::string& transmission) {
    ++received_;
    const auto decoded = DecodeTransmission(transmission);
    const auto turn = NextAnswer(options_.script, position_, decoded.ChecksOut());
    position_ = turn.next;
    const auto line = options_.json ? JsonLine(static_cast<int>(received_), decoded, turn.answer)
                                    : JournalLine(static_cast<int>(received_), decoded, turn.answer,
                                                  options_.hex);
    if (turn.answer.byte) {
      auto due = Clock::now() + std::chrono::milliseconds(turn.answer.delayMs);
      // Answers leave in the order of their transmissions.
      if (!pending_.empty()) due = std::max(due, pending_.back().due);
      pending_.push_back(PendingAnswer{due, *turn.answer.byte});
    }
    return Emit(line);
  }

  bool Done() const { return options_.count && received_ >= *options_.count; }
  std::deque<PendingAnswer>& pending() { return pending_; }

 private:
  const SimOptions& options_;
  ScriptPosition position_;
  long received_ = 0;
  std::deque<PendingAnswer> pending_;
};

int Serve(const SimOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto endSignals = EndSignals();
  const auto line =
      options.device.empty() ? OpenPseudoTerminal() : OpenSerialDevice(options.device);
  std::optional<DeviceLink> link;
  if (!options.link.empty()) link.emplace(options.link, line.path);
  if (!Emit(options.json ? JsonServingLine(line.path, options.link)
                         : "velmorat-sim: serving " + line.path)) {
    return 1;
  }

  Register simulated(options);
  std::string waiting;
  while (true) {
    auto& pending = simulated.pending();
    while (!pending.empty() && pending.front().due <= Clock::now()) {
      if (!WriteAnswer(line, pending.front().byte)) {
        std::fprintf(stderr, "velmorat-sim: the line is gone\n");
        return 1;
      }
      pending.pop_front();
    }
    if (simulated.Done() && pending.empty()) {
      WaitUntilTaken(line, kLastAnswerLingerMs);
      return 0;
    }
    // Once --count is reached the line is no longer read, only answered.
    pollfd watched[2] = {{simulated.Done() ? -1 : line.io.get(), POLLIN, 0},
                         {endSignals.get(), POLLIN, 0}};
    const int timeout = pending.empty() ? -1 : MillisecondsUntil(pending.front().due);
    if (::poll(watched, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (watched[1].revents != 0) return 0;
    if (watched[0].revents == 0) continue;
    char buffer[512];
    const auto count = ::read(line.io.get(), buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count <= 0) {
      std::fprintf(stderr, "velmorat-sim: the line is gone\n");
      return 1;
    }
    auto split =
        SplitTransmissions(waiting, std::string_view(buffer, static_cast<std::size_t>(count)));
    waiting = std::move(split.rest);
    for (const auto& transmission : split.transmissions) {
      if (!simulated.Receive(transmission)) return 1;
      if (simulated.Done()) break;
    }
  }
}

}  // namespace
}  // namespace velmorat::sim

int main(int argc, char** argv) {
  using namespace velmorat::sim;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto parsed = ParseOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "velmorat-sim: %s\nTry \"velmorat-sim --help\".\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  try {
    return Serve(parsed.options);
  } catch (const std::runtime_error& failure) {
    std::fprintf(stderr, "velmorat-sim: %s\n", failure.what());
    return 1;
  }
}
