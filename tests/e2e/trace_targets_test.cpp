// VELMORAT_TRACE naming what is no plain file: the real binary traces only
// into a plain file or a pipe that is read, refuses anything else by what
// it is, without opening it, and sends its command all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/pty_pair.h"
#include "tests/support/register_bytes.h"
#include "tests/support/sanitized_build.h"

namespace velmorat {
namespace {

// The driver of a sanitizer build is sanitized too.
using testing::kSanitizedBuild;

namespace fs = std::filesystem;

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FaultRun;
using testing::kCommand;
using testing::kEsc;
using testing::Lines;
using testing::PtyPair;
using testing::ReadFile;
using testing::WriteFile;

// Runs the driver with its trace pointed at terminals, sockets, pipes, links, directories and
// plain files, and checks both what became of the trace and that the command still went out. Each
// test makes the object first and hands its path to RunTracingTo, which plays the register and
// waits for the run to end. The returned standard error then tells the outcome: ExpectRefused
// wants the one refusal line, and an empty text means the trace was taken. Runs within a test
// share the fixture's peer and directory, so they go one after another.
class TraceTargets : public FaultRun {
 protected:
  // A run of the command with its trace at `trace`, accepted at once;
  // `wrap` may change how the driver is started.
  ChildResult RunTracingTo(const std::string& trace,
                           const std::function<void(ChildOptions&)>& wrap = {}) {
    ChildOptions options = Driver(kCommand);
    options.environment.emplace_back("VELMORAT_TRACE", trace);
    // Called last before the start, so that wrap sees the final program and arguments; an empty
    // function is skipped.
    if (wrap) wrap(options);
    Child driver(options);
    const auto transmission = peer_.ReadTransmission(20);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(transmission) << "the run did not send";
    peer_.Send(std::string(1, kEsc));
    const ChildResult result = driver.Wait(20);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_FALSE(Record());
    return result;
  }

  static void ExpectRefused(const ChildResult& result, const std::string& trace,
                            const std::string& reason) {
    // Compares the whole of standard error, so a second line fails the check as well.
    EXPECT_EQ(
        Lines(result.standardError),
        std::vector<std::string>{"velmorat: trace file " + trace + " cannot be opened: " + reason});
  }
};

TEST_F(TraceTargets, ATerminalIsNeverOpened) {
  PtyPair terminal;
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal.SlaveFd(), &before), 0);
  const ChildResult result = RunTracingTo(terminal.SlavePath());
  ExpectRefused(result, terminal.SlavePath(), "a character device");
  EXPECT_EQ(terminal.Receive(0.3), "") << "the trace wrote to a terminal";
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal.SlaveFd(), &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the terminal's settings changed";
}

TEST_F(TraceTargets, EachRefusalSaysWhatTheNameIs) {
  const std::string trace = directory_.File("trace");
  const std::string target = directory_.File("target");
  struct Case {
    const char* what;
    // An ASSERT that fails in here leaves only the lambda; the loop still starts the run.
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // Strictly less, to keep room for the closing zero: with the 108 bytes Linux gives
         // sun_path, 107 characters still fit. The zero itself comes from the empty initializer,
         // since the copy leaves it out.
         ASSERT_LT(trace.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, trace.c_str(), trace.size());
         // bind makes the name in the file system, and closing the descriptor does not remove it,
         // so the run still finds a socket there.
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "a socket"},
      {"a pipe that nobody reads", [&] { ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0); },
       "a pipe that nobody reads"},
      {"a link to a file", [&] { fs::create_symlink(target, trace); },
       "a symbolic link, which the trace does not follow"},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", trace); },
       "a symbolic link, which the trace does not follow"},
      {"a directory", [&] { fs::create_directory(trace); }, "a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // bind, mkfifo and the link calls fail on a name that exists, so the previous case's object
    // has to go. A link is removed itself, not its target, and a missing name is no error.
    fs::remove_all(trace);
    WriteFile(target, "the target's own\n");
    c.make();
    ExpectRefused(RunTracingTo(trace), trace, c.reason);
    // Matters for the link to a file: a trace written through it would show up here.
    EXPECT_EQ(ReadFile(target), "the target's own\n");
  }
}

TEST_F(TraceTargets, PlainFilesAndReadPipesTakeTheTrace) {
  const std::string existing = directory_.File("existing");
  WriteFile(existing, "earlier\n");
  EXPECT_EQ(RunTracingTo(existing).standardError, "");
  const auto kept = ReadFile(existing);
  ASSERT_TRUE(kept);
  // rfind with position 0 matches only at the very start, so the trace must come after the earlier
  // text.
  EXPECT_EQ(kept->rfind("earlier\n", 0), 0u);
  EXPECT_NE(kept->find("accepted"), std::string::npos) << *kept;

  const std::string fresh = directory_.File("fresh");
  EXPECT_EQ(RunTracingTo(fresh).standardError, "");
  const auto made = ReadFile(fresh);
  ASSERT_TRUE(made);
  EXPECT_NE(made->find("exit status 0"), std::string::npos) << *made;
  struct stat status {};
  // lstat does not follow a link, so the mode is that of the name itself.
  ASSERT_EQ(::lstat(fresh.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));

  const std::string pipe = directory_.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // O_NONBLOCK lets the open return before there is a writer, and O_CLOEXEC keeps the driver from
  // inheriting the read end. Nothing is read until the run is over, so the whole trace has to fit
  // in the pipe's buffer.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(RunTracingTo(pipe).standardError, "");
  std::string read;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
    read.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_NE(read.find("accepted"), std::string::npos) << read;
}

// Without /proc an existing file cannot be opened as the object looked at:
// no trace, and the caller is told why. A new file needs no /proc.
TEST_F(TraceTargets, WithoutProcOnlyANewFileTakesTheTrace) {
  if (kSanitizedBuild) GTEST_SKIP() << "a sanitized driver's runtime reads /proc itself";
  const auto withoutProc = [](ChildOptions& options) {
    // After "sh -c script" the next argument becomes $0 and the rest $@, so a program P with
    // argument C ends up as "exec P C" once /proc is covered. The separate mount namespace keeps
    // that mount from the rest of the system. The program has to be copied into the list before it
    // is replaced below.
    options.arguments.insert(options.arguments.begin(),
                             {"--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                              "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", options.program});
    options.program = "/usr/bin/unshare";
  };
  ChildOptions probeOptions;
  probeOptions.program = "/usr/bin/unshare";
  probeOptions.arguments = {"--user", "--map-root-user",          "--mount", "/bin/sh",
                            "-c",     "mount -t tmpfs none /proc"};
  // Tries the same mount without the driver, so a system that forbids it skips the test instead of
  // failing it.
  const ChildResult probe = testing::RunChild(probeOptions, 10);
  if (probe.exitStatus != 0) GTEST_SKIP() << "no user namespace here: " << probe.standardError;

  const std::string existing = directory_.File("existing");
  WriteFile(existing, "earlier\n");
  ExpectRefused(RunTracingTo(existing, withoutProc), existing,
                "/proc is not mounted, and an existing file is opened only through it");
  EXPECT_EQ(ReadFile(existing), "earlier\n");

  const std::string fresh = directory_.File("fresh");
  EXPECT_EQ(RunTracingTo(fresh, withoutProc).standardError, "");
  const auto made = ReadFile(fresh);
  ASSERT_TRUE(made);
  EXPECT_NE(made->find("exit status 0"), std::string::npos) << *made;
}

}  // namespace
}  // namespace velmorat
