#include "bench/e2e/paced_exchange.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "bench/e2e/exchange_run.h"
#include "bench/e2e/subject_process.h"

namespace velmorat::bench {

namespace {

constexpr double kSimulatorStartSeconds = 5.0;
// Past the driver's own 25-second window.
constexpr double kRunEndSeconds = 40.0;

class ScratchDirectory {
 public:
  ScratchDirectory() {
    char name[] = "/tmp/velmorat-paced-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = name;
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool Ended(const SubjectProcess& process, double seconds) {
  pollfd watched{process.exitFd(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, static_cast<int>(seconds * 1000.0));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

}  // namespace

PacedExchanges RunPacedExchanges(const std::string& simulator, const std::string& velmorat,
                                 const std::string& command,
                                 const std::vector<std::string>& baseEnvironment, int runs) {
  const ScratchDirectory scratch;
  const std::string link = scratch.File("com2");
  Launch simulatorLaunch;
  simulatorLaunch.argv = {simulator, "--pace", "--link", link, "--answer", "esc"};
  simulatorLaunch.environment = baseEnvironment;
  simulatorLaunch.workingDirectory = scratch.File("");
  simulatorLaunch.errorFile = scratch.File("simulator-stderr");
  SubjectProcess simulatorProcess(simulatorLaunch);
  const double startDeadline = MonotonicNow() + kSimulatorStartSeconds;
  while (!std::filesystem::exists(link)) {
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
  driverLaunch.errorFile = runDirectory + "/stderr";

  PacedExchanges exchanges;
  for (int run = 0; run <= runs; ++run) {
    std::filesystem::remove(record);
    const double started = MonotonicNow();
    SubjectProcess driver(driverLaunch);
    const bool ended = Ended(driver, kRunEndSeconds);
    const double endedAt = MonotonicNow();
    if (!ended) driver.Kill();
    const std::optional<int> status = ExitStatus(driver.Reap());
    std::string problem;
    if (!ended) {
      problem = "did not end in time";
    } else if (status != 0) {
      problem = "did not exit with status 0";
    } else if (std::filesystem::exists(record)) {
      problem = "left KASA.ERR: the simulator did not accept the frame";
    }
    if (run == 0) continue;  // the warm-up
    if (problem.empty()) {
      exchanges.startToExit.push_back(endedAt - started);
    } else {
      exchanges.problems.push_back(problem);
    }
  }
  return exchanges;
}

}  // namespace velmorat::bench
