/*
 * Runs two client programs in turn against one ser2net that fronts two pseudo-terminals, one per
 * scheme. RunNetworkExchanges picks the ports, then builds a Ser2netServer, which writes its
 * configuration and returns once both ports listen. Every run then goes through one lambda that
 * does the exchange and waits until ser2net has let go of the slave, because the next client needs
 * the single place. Warm-up runs decide whether measuring goes on; timed runs follow, and last the
 * traced ones, whose log files give the time until the port was opened.
 */
#include "bench/e2e/network_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"

namespace velmorat::bench {

namespace {

constexpr double kServerStartSeconds = 10.0;
// ser2net closes its device after the client has gone; the next run may
// connect only then, or it would find the one client place taken.
constexpr double kReleaseSeconds = 2.0;
constexpr int kWarmUpRuns = 3;

void Pause(double seconds) {
  timespec pause{
      static_cast<time_t>(seconds),
      static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  ::nanosleep(&pause, nullptr);
}

// A TCP port of 127.0.0.1 that nothing listens on now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // The port stays 0, which leaves the choice to the kernel at bind; getsockname then reads back
  // the number it took.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Whether the kernel lists a listening socket on 127.0.0.1:`port` (looking
// does not connect, which would take ser2net's one client place).
bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is LISTEN. Without this test an established connection with the same local address
    // and port would match too.
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// Whether `pid` has `path` open.
bool HoldsOpen(pid_t pid, const std::string& path) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  // With an error code given, a directory that cannot be opened yields an empty range instead of
  // an exception, so a process that has gone counts as not holding the path.
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    // A descriptor may be closed between the listing and this look; the link then reads as an
    // empty path, which matches no device.
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) return true;
  }
  return false;
}

struct Port {
  std::string scheme;  // as the driver names it: "socket" or "rfc2217"
  int number = 0;
  std::unique_ptr<testing::PtyPair> pty = std::make_unique<testing::PtyPair>();
};

// One ser2net with a raw TCP and an RFC 2217 accepter, each in front of a
// pseudo-terminal of its own, configured as docs/ser2net.yaml configures a
// register's port.
class Ser2netServer {
 public:
  // Starts the server and returns only when every port listens, or throws. The deadline is set
  // once, so the ports share the ten seconds rather than getting ten each.
  Ser2netServer(const std::string& program, std::vector<Port>& ports) {
    std::string config = "%YAML 1.1\n---\n";
    for (const Port& port : ports) {
      // The scheme doubles as the YAML anchor that names the connection, so it must differ between
      // ports.
      config += "connection: &" + port.scheme + "\n";
      config +=
          "  accepter: " + std::string(port.scheme == "rfc2217" ? "telnet(rfc2217),tcp," : "tcp,") +
          "127.0.0.1," + std::to_string(port.number) + "\n";
      config += "  connector: serialdev," + port.pty->SlavePath() + ",9600n81,local\n";
      // One client at a time, and a newcomer does not push out the one connected: hence the wait
      // in AwaitReleased() between runs.
      config += "  options:\n    max-connections: 1\n    kickolduser: false\n";
    }
    testing::WriteFile(directory_.File("ser2net.yaml"), config);
    testing::ChildOptions options;
    options.program = program;
    // -n keeps ser2net in the foreground, so the child's pid stays that of the process whose
    // descriptors HoldsOpen() reads.
    options.arguments = {"-n", "-u", "-c", directory_.File("ser2net.yaml")};
    server_ = std::make_unique<testing::Child>(options);
    const double deadline = MonotonicNow() + kServerStartSeconds;
    for (const Port& port : ports) {
      while (!Listening(port.number) && MonotonicNow() < deadline) Pause(0.01);
      // Asked again because the loop above also ends when the deadline has passed.
      if (!Listening(port.number)) {
        throw std::runtime_error("ser2net does not listen on port " + std::to_string(port.number));
      }
    }
  }

  // Until the server has closed `device` after its client went.
  void AwaitReleased(const std::string& device) const {
    // Returns in either case, released or out of time, and does not tell the caller which.
    const double deadline = MonotonicNow() + kReleaseSeconds;
    while (HoldsOpen(server_->pid(), device) && MonotonicNow() < deadline) Pause(0.0005);
  }

 private:
  // Declared before the server so that it is destroyed after it: the configuration file outlives
  // the process that was given it.
  testing::TemporaryDirectory directory_;
  std::unique_ptr<testing::Child> server_;
};

// Seconds of the day of a trace line's local time ("... HH:MM:SS.ffffff ..."):
// the first field with two colons.
std::optional<double> TraceSeconds(const std::string& line) {
  std::istringstream fields(line);
  std::string field;
  while (fields >> field) {
    int hours = 0, minutes = 0;
    double seconds = 0.0;
    // All three numbers must convert, so a date with dashes is passed over. "12:01:02.5" gives
    // 43200 + 60 + 2.5 = 43262.5.
    if (std::sscanf(field.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) == 3) {
      return hours * 3600.0 + minutes * 60.0 + seconds;
    }
  }
  return std::nullopt;
}

// From the trace's first line to the line that names the opened port.
std::optional<double> TracedReady(const std::string& path) {
  const std::optional<std::string> trace = testing::ReadFile(path);
  if (!trace) return std::nullopt;
  std::istringstream lines(*trace);
  std::string line;
  std::optional<double> first;
  while (std::getline(lines, line)) {
    const std::optional<double> at = TraceSeconds(line);
    // Lines without a time neither start the count nor end it, even if they contain the word
    // looked for.
    if (!at) continue;
    if (!first) first = at;
    if (line.find(" opened ") != std::string::npos) return *at - *first;
  }
  return std::nullopt;
}

// Finds the first "ready-after-us " in the peer's standard error and turns its microseconds into
// seconds: 1500 gives 0.0015. strtod stops at the first character that is not part of the number,
// so text after it does no harm.
std::optional<double> ReportedReady(const std::string& standardError) {
  const std::string key = "ready-after-us ";
  const std::size_t at = standardError.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(standardError.c_str() + at + key.size(), nullptr) * 1e-6;
}

}  // namespace

NetworkExchanges RunNetworkExchanges(const NetworkBenchOptions& options) {
  NetworkExchanges exchanges;
  std::vector<Port> ports(2);
  ports[0].scheme = "socket";
  ports[1].scheme = "rfc2217";
  for (Port& port : ports) port.number = FreePort();
  // The port numbers must be set by now, as the constructor writes them into the configuration.
  // Being declared after `ports`, the server is also destroyed before their pseudo-terminals.
  const Ser2netServer server(options.ser2net, ports);

  RunOptions runOptions;
  runOptions.expectedTransmission = options.transmission;
  runOptions.baseEnvironment = options.baseEnvironment;
  const Answer immediate{Answer::Kind::kImmediate, 0.0};
  const testing::TemporaryDirectory traces;

  for (Port& port : ports) {
    NetworkSchemeRuns runs;
    runs.scheme = port.scheme;
    const std::string device = port.scheme + "://127.0.0.1:" + std::to_string(port.number);
    Subject velmorat{"velmorat, " + port.scheme, {options.velmorat, options.command}, {}, true};
    velmorat.environment = {{"VELMORAT_COM2", device}, {"VELMORAT_COM1", "/nonexistent/com1"}};
    const Subject minimal{"minimal C, " + port.scheme,
                          {options.minimalNetworkPeer, port.scheme == "socket" ? "raw" : "rfc2217",
                           "127.0.0.1", std::to_string(port.number)},
                          {},
                          false};
    // The wait follows failed runs as well, since those may have connected too.
    const auto run = [&](const Subject& subject) {
      RunResult result = RunExchange(subject, *port.pty, immediate, runOptions);
      server.AwaitReleased(port.pty->SlavePath());
      return result;
    };
    for (int warmUp = 0; warmUp < kWarmUpRuns; ++warmUp) {
      // The cast gives both pointers one type, which the braced list needs: `velmorat` is not
      // const and `minimal` is.
      for (const Subject* subject : {static_cast<const Subject*>(&velmorat), &minimal}) {
        const RunResult result = run(*subject);
        if (!result.problem.empty()) {
          // One failed warm-up ends the whole measurement, not just this scheme; schemes finished
          // before it stay in the result.
          exchanges.skipped = subject->name + ": " + result.problem;
          return exchanges;
        }
      }
    }
    for (int round = 0; round < options.runs; ++round) {
      const bool velmoratFirst = round % 2 == 0;
      for (int k = 0; k < 2; ++k) {
        // Round 0 runs the driver and then the peer, round 1 the peer and then the driver, and so
        // on, so neither always has the same predecessor.
        const bool isVelmorat = (k == 0) == velmoratFirst;
        RunResult result = run(isVelmorat ? velmorat : minimal);
        if (!result.problem.empty()) {
          runs.problems.push_back((isVelmorat ? velmorat : minimal).name + ": " + result.problem);
          // A failed run is noted but not repeated, so a list may end up shorter than
          // `options.runs`.
          continue;
        }
        if (!isVelmorat) {
          // Read before the result is moved into its list below. A run without the figure still
          // counts as a run.
          if (const auto ready = ReportedReady(result.standardError))
            runs.minimalReady.push_back(*ready);
        }
        (isVelmorat ? runs.velmorat : runs.minimal).push_back(std::move(result));
      }
    }
    // Traced apart from the timed runs: a trace costs a write per event.
    for (int traced = 0; traced < options.tracedRuns; ++traced) {
      // A copy, so that each traced run carries one VELMORAT_TRACE entry instead of a list that
      // grows.
      Subject tracing = velmorat;
      // A file for each run, such as socket0.log, because TracedReady() measures from the first
      // timed line it finds.
      const std::string path = traces.File(port.scheme + std::to_string(traced) + ".log");
      tracing.environment.emplace_back("VELMORAT_TRACE", path);
      const RunResult result = run(tracing);
      if (!result.problem.empty()) {
        runs.problems.push_back("traced " + velmorat.name + ": " + result.problem);
        continue;
      }
      if (const auto ready = TracedReady(path)) runs.velmoratReady.push_back(*ready);
    }
    exchanges.schemes.push_back(std::move(runs));
  }
  return exchanges;
}

}  // namespace velmorat::bench
