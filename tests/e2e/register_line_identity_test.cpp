// The register's line is the register's alone: a terminal that is one of the
// run's standard streams, in a session where it is not the controlling
// terminal (as under setsid), is never taken for the register's line, and a
// standard error that is the port's device carries nothing at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

using testing::kCommand;
using testing::kRecord;
using testing::PtyPair;
using testing::ReadFile;
using testing::Stopwatch;
using testing::TemporaryDirectory;

// The window for an unusable device and a margin for a loaded machine.
constexpr double kRunSeconds = 60.0;

std::string ReadAll(int fd) {
  std::string all;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      all.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return all;
    }
  }
}

// The driver in a session of its own, with `terminal` as the standard stream
// `stream` and as COM2; the other streams are the null device (input) and
// pipes (output, error). No terminal is its controlling one.
class SessionRun {
 public:
  SessionRun(int stream, int terminal, const std::string& directory, const std::string& trace) {
    int output[2];
    int error[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    const std::string binary = VELMORAT_BINARY;
    const std::string command = kCommand;
    std::vector<std::string> variables = {"VELMORAT_COM1=/nonexistent/velmorat-com1",
                                          "VELMORAT_COM2=" + SlavePathOf(terminal),
                                          "VELMORAT_TRACE=" + trace};
    std::vector<char*> arguments = {const_cast<char*>(binary.c_str()),
                                    const_cast<char*>(command.c_str()), nullptr};
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDONLY);
      if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
          ::dup2(error[1], STDERR_FILENO) < 0 || ::dup2(terminal, stream) < 0 ||
          ::chdir(directory.c_str()) != 0) {
        ::_exit(126);
      }
      ::execve(arguments[0], arguments.data(), environment.data());
      ::_exit(127);
    }
    ::close(output[1]);
    ::close(error[1]);
    outputFd_ = output[0];
    errorFd_ = error[0];
  }
  SessionRun(const SessionRun&) = delete;
  SessionRun& operator=(const SessionRun&) = delete;
  ~SessionRun() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      Reap(0);
    }
    ::close(outputFd_);
    ::close(errorFd_);
  }

  // The exit status, or nothing when the run did not end by itself within
  // `seconds`.
  std::optional<int> Wait(double seconds) {
    const Stopwatch watch;
    while (!status_ && watch.Seconds() < seconds) {
      if (!Reap(WNOHANG)) ::usleep(20000);
    }
    if (!status_) return std::nullopt;
    standardOutput_ = ReadAll(outputFd_);
    standardError_ = ReadAll(errorFd_);
    return WIFEXITED(*status_) ? std::optional<int>(WEXITSTATUS(*status_)) : std::nullopt;
  }
  const std::string& StandardOutput() const { return standardOutput_; }
  const std::string& StandardError() const { return standardError_; }

 private:
  static std::string SlavePathOf(int terminal) {
    char name[256] = {};
    return ::ttyname_r(terminal, name, sizeof name) == 0 ? std::string(name) : "";
  }

  bool Reap(int options) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, options);
    if (reaped != pid_) return false;
    status_ = status;
    return true;
  }

  pid_t pid_ = -1;
  int outputFd_ = -1;
  int errorFd_ = -1;
  std::optional<int> status_;
  std::string standardOutput_;
  std::string standardError_;
};

bool SameSettings(const termios& a, const termios& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The runs take the unusable device's window of 25 seconds each and run at
// once.
TEST(RegisterLineIdentity, SlowATerminalThatIsAStandardStreamIsNeverTheRegistersLine) {
  struct Case {
    const char* name;
    int stream;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"standard input", STDIN_FILENO, "is this run's standard input"},
      {"standard output", STDOUT_FILENO, "is this run's standard output"},
      {"standard error", STDERR_FILENO, "is this run's standard error"},
  };
  struct Running {
    PtyPair terminal;
    TemporaryDirectory directory;
    termios before{};
    std::unique_ptr<SessionRun> run;
  };
  std::vector<std::unique_ptr<Running>> runs;
  for (const Case& c : cases) {
    auto running = std::make_unique<Running>();
    // Settings a user's terminal has, which the register's would replace.
    termios cooked{};
    ASSERT_EQ(::tcgetattr(running->terminal.SlaveFd(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_oflag |= OPOST | ONLCR;
    ::cfsetospeed(&cooked, B38400);
    ::cfsetispeed(&cooked, B38400);
    ASSERT_EQ(::tcsetattr(running->terminal.SlaveFd(), TCSANOW, &cooked), 0);
    ASSERT_EQ(::tcgetattr(running->terminal.SlaveFd(), &running->before), 0);
    running->run = std::make_unique<SessionRun>(c.stream, running->terminal.SlaveFd(),
                                                running->directory.path(),
                                                running->directory.File("trace.log"));
    runs.push_back(std::move(running));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Running& running = *runs[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(running.run->Wait(kRunSeconds), 0) << running.run->StandardError();
    EXPECT_EQ(running.terminal.Receive(0.2), "") << "the driver wrote on the user's terminal";
    termios after{};
    ASSERT_EQ(::tcgetattr(running.terminal.SlaveFd(), &after), 0);
    EXPECT_TRUE(SameSettings(running.before, after)) << "the terminal's settings changed";
    EXPECT_EQ(ReadFile(running.directory.File("KASA.ERR")), kRecord);
    const std::string said =
        "COM2: cannot use " + running.terminal.SlavePath() + ": " + std::string(c.reason);
    const std::optional<std::string> trace = ReadFile(running.directory.File("trace.log"));
    ASSERT_TRUE(trace);
    EXPECT_NE(trace->find(said), std::string::npos) << *trace;
    EXPECT_EQ(trace->find("sent: "), std::string::npos) << *trace;
    if (c.stream == STDERR_FILENO) {
      EXPECT_EQ(running.run->StandardError(), "");
    } else {
      EXPECT_NE(running.run->StandardError().find("velmorat: " + said), std::string::npos)
          << running.run->StandardError();
    }
    EXPECT_EQ(running.run->StandardOutput(), "");
  }
}

// What the run would say on standard error (a trace file that cannot be
// opened, a record that cannot be written) stays off a standard error that
// is the port's device.
TEST(RegisterLineIdentity, SlowStandardErrorThatIsThePortsDeviceHearsNothing) {
  PtyPair terminal;
  const TemporaryDirectory directory;
  std::filesystem::create_directory(directory.File("KASA.ERR"));
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal.SlaveFd(), &before), 0);
  SessionRun run(STDERR_FILENO, terminal.SlaveFd(), directory.path(),
                 directory.File("missing/trace.log"));
  const std::optional<int> status = run.Wait(kRunSeconds);
  EXPECT_TRUE(status.has_value());
  EXPECT_NE(status, 0) << "the record could not be written";
  EXPECT_EQ(terminal.Receive(0.2), "") << "a line for standard error reached the port";
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal.SlaveFd(), &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  EXPECT_TRUE(std::filesystem::is_directory(directory.File("KASA.ERR")));
  EXPECT_EQ(run.StandardOutput(), "");
}

}  // namespace
}  // namespace velmorat
