/*
 * Times whole process runs against one simulator process that is reached through a link to its
 * terminal. RunPacedExchanges starts the simulator, waits for the link to appear, and lets the
 * driver and the peer alternate through RunOnce. After each counted pair, SimulatorTurnaround
 * sends the transmission itself over the same link, which gives the share that no process start is
 * part of. Failed runs become texts in `problems`, while a simulator that does not come up throws.
 */
#include "bench/e2e/paced_exchange.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/descriptor_posix.h"
#include "bench/e2e/exchange_run.h"
#include "bench/e2e/subject_process.h"
#include "tests/support/child_process.h"
#include "tests/support/register_bytes.h"

namespace velmorat::bench {

namespace {

constexpr double kSimulatorStartSeconds = 5.0;
// Past the driver's own 25-second window.
constexpr double kRunEndSeconds = 40.0;

// Waits up to `seconds` for the exit descriptor to become readable; 0.0 only looks. A signal
// restarts the wait with its full length, and a poll that fails otherwise counts as not ended.
bool Ended(const SubjectProcess& process, double seconds) {
  pollfd watched{process.exitFd(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, static_cast<int>(seconds * 1000.0));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// One run of `launch` to its end; an empty text when it went as it should:
// exit status 0 and, for the driver, no record left.
std::string RunOnce(const Launch& launch, const std::string& record, double& seconds) {
  // Removes what an earlier run may have left, so that a record found afterwards is this run's.
  // Removing an absent file is no error.
  if (!record.empty()) std::filesystem::remove(record);
  // Taken before the constructor, so that the cost of starting the process is in the figure.
  const double started = MonotonicNow();
  SubjectProcess process(launch);
  const bool ended = Ended(process, kRunEndSeconds);
  // Taken before Kill() and Reap(), so that cleaning up is not in the figure.
  seconds = MonotonicNow() - started;
  if (!ended) process.Kill();
  const std::optional<int> status = process.Reap().exitStatus;
  // Tested before the status, so that a process killed above is reported as late and not as a bad
  // exit.
  if (!ended) return "did not end in time";
  // An empty optional does not equal 0, so a process without an exit status fails here as well.
  if (status != 0) return "did not exit with status 0";
  if (!record.empty() && std::filesystem::exists(record)) {
    return "left KASA.ERR: the simulator did not accept the frame";
  }
  return {};
}

// The simulator's own turnaround, with no process started: the benchmark
// writes the transmission itself and waits for the answer. Nothing but the
// pseudo-terminal and the simulator's reaction lies between this and the
// wire. Nothing when the line cannot be used or gives no ESC.
std::optional<double> SimulatorTurnaround(const std::string& link,
                                          const std::string& transmission) {
  const UniqueFd line(::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios settings{};
  if (!line.valid() || ::tcgetattr(line.get(), &settings) != 0) return std::nullopt;
  ::cfmakeraw(&settings);
  // CLOCAL ignores the modem lines and CREAD enables receiving; raw mode before it keeps the CR
  // and the answer from being translated or echoed.
  settings.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(line.get(), TCSANOW, &settings) != 0) return std::nullopt;
  const double started = MonotonicNow();
  // One attempt must take the whole transmission; a partial write gives no figure.
  if (::write(line.get(), transmission.data(), transmission.size()) !=
      static_cast<ssize_t>(transmission.size())) {
    return std::nullopt;
  }
  pollfd answer{line.get(), POLLIN, 0};
  // Repeats only after a signal. A timeout returns 0 and leaves the loop too; the non-blocking
  // read below then finds no byte, and the result is empty.
  while (::poll(&answer, 1, static_cast<int>(kRunEndSeconds * 1000.0)) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // Taken before the read, as soon as poll reports the answer.
  const double answered = MonotonicNow();
  unsigned char byte = 0;
  if (::read(line.get(), &byte, 1) != 1 || byte != static_cast<unsigned char>(testing::kEsc))
    return std::nullopt;
  return answered - started;
}

}  // namespace

PacedExchanges RunPacedExchanges(const std::string& simulator, const std::string& velmorat,
                                 const std::string& minimalPeer, const std::string& command,
                                 const std::string& transmission,
                                 const std::vector<std::string>& baseEnvironment, int runs) {
  const testing::TemporaryDirectory scratch;
  const std::string link = scratch.File("com2");
  Launch simulatorLaunch;
  simulatorLaunch.argv = {simulator, "--pace", "--link", link, "--answer", "esc"};
  simulatorLaunch.environment = baseEnvironment;
  simulatorLaunch.workingDirectory = scratch.File("");
  SubjectProcess simulatorProcess(simulatorLaunch);
  const double startDeadline = MonotonicNow() + kSimulatorStartSeconds;
  while (!std::filesystem::exists(link)) {
    // The look at the process ends the wait at once when the simulator has died, instead of using
    // up the five seconds.
    if (MonotonicNow() > startDeadline || Ended(simulatorProcess, 0.0)) {
      throw std::runtime_error("the simulator did not serve " + link);
    }
    ::usleep(10000);
  }

  const std::string runDirectory = scratch.File("run");
  std::filesystem::create_directory(runDirectory);
  const std::string record = runDirectory + "/KASA.ERR";
  Launch driverLaunch;
  driverLaunch.argv = {velmorat, command};
  driverLaunch.environment = baseEnvironment;
  driverLaunch.environment.push_back("VELMORAT_COM2=" + link);
  driverLaunch.environment.push_back("VELMORAT_COM1=/nonexistent/com1");
  driverLaunch.workingDirectory = runDirectory;
  // The copy keeps the working directory; the environment is then set back to the base, without
  // the driver's two variables.
  Launch peerLaunch = driverLaunch;
  peerLaunch.argv = {minimalPeer, link};
  peerLaunch.environment = baseEnvironment;

  PacedExchanges exchanges;
  // Run 0 is the warm-up, hence `<=`: with `runs` at 3 the loop counts runs 1 to 3, and the peer
  // goes first in 1 and 3.
  for (int run = 0; run <= runs; ++run) {
    // Turns alternate in which subject goes first, so that neither always
    // follows the other's close of the line.
    const bool driverFirst = run % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool driver = (turn == 0) == driverFirst;
      double seconds = 0.0;
      std::string problem =
          driver ? RunOnce(driverLaunch, record, seconds) : RunOnce(peerLaunch, {}, seconds);
      // Drops the warm-up's problem along with its time.
      if (run == 0) continue;  // the warm-up
      if (!problem.empty()) {
        exchanges.problems.push_back((driver ? "velmorat: " : "minimal C: ") + problem);
      } else {
        (driver ? exchanges.velmoratStartToExit : exchanges.minimalStartToExit).push_back(seconds);
      }
    }
    // The `continue` above left only the inner loop; this one keeps the warm-up from sending a
    // transmission.
    if (run == 0) continue;
    if (const auto turnaround = SimulatorTurnaround(link, transmission)) {
      exchanges.simulatorTurnaround.push_back(*turnaround);
    } else {
      exchanges.problems.push_back("the benchmark's own transmission got no ESC");
    }
  }
  return exchanges;
}

}  // namespace velmorat::bench
