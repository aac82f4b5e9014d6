// What the process takes over from the system: the numbered variables of
// the environment, the standard streams a caller left closed, and whether
// standard input is a terminal. The streams are looked at in a child
// process of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/process.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

constexpr char kPrefix[] = "VELMORAT_TEST_NUMBERED";

// Sets the variables for the test's own run and takes them away again.
class Environment {
 public:
  explicit Environment(std::vector<std::pair<std::string, std::string>> variables)
      : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment() {
    for (const auto& [name, value] : variables_) ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

TEST(NumberedVariables, TakesTheNamesThatANumberFromOneToTheHighestEnds) {
  const std::string prefix = kPrefix;
  const Environment environment({
      {prefix + "1", "/dev/ttyUSB0"},
      {prefix + "2", ""},
      {prefix + "3", "a=b"},
      {prefix + "12", "twelve"},
      {prefix + "99", "highest"},
      {prefix + "100", "past the highest"},
      {prefix + "0", "zero"},
      {prefix + "04", "leading zero"},
      {prefix + "+5", "sign"},
      {prefix + "6a", "not a number"},
      {prefix + "1234567890", "ten digits"},
      {prefix, "no number"},
      {"X" + prefix + "7", "another prefix"},
  });
  const std::map<int, std::string> expected = {
      {1, "/dev/ttyUSB0"}, {2, ""}, {3, "a=b"}, {12, "twelve"}, {99, "highest"}};
  EXPECT_EQ(NumberedVariables(prefix, 99), expected);
  EXPECT_EQ(NumberedVariables(prefix, 2),
            (std::map<int, std::string>{{1, "/dev/ttyUSB0"}, {2, ""}}));
  EXPECT_TRUE(NumberedVariables(prefix + "_NONE", 99).empty());
}

// Runs `body` in a child process; its result is the child's exit status.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsDevice(int fd, const char* device) {
  struct stat opened {};
  struct stat wanted {};
  return ::fstat(fd, &opened) == 0 && ::stat(device, &wanted) == 0 && S_ISCHR(opened.st_mode) &&
         opened.st_rdev == wanted.st_rdev;
}

// The lowest descriptor that is free, as open() takes it.
int LowestFreeDescriptor() {
  const int probe = ::open("/dev/null", O_RDONLY);
  ::close(probe);
  return probe;
}

// Each case in a child whose standard input and error are /dev/zero and
// whose standard output is a pipe, before the streams named are closed.
TEST(KeepStandardStreamsOpen, PutsTheNullDeviceOnlyWhereAStreamWasClosed) {
  struct Case {
    bool inputClosed;
    bool errorClosed;
  };
  for (const Case c :
       {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(::testing::Message()
                 << "input closed " << c.inputClosed << ", error closed " << c.errorClosed);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    const int status = InChild([&] {
      const int zero = ::open("/dev/zero", O_RDONLY);
      ::dup2(zero, STDIN_FILENO);
      ::dup2(zero, STDERR_FILENO);
      ::dup2(ends[1], STDOUT_FILENO);
      for (const int fd : {zero, ends[0], ends[1]}) ::close(fd);
      const int lowestFree = LowestFreeDescriptor();
      if (c.inputClosed) ::close(STDIN_FILENO);
      if (c.errorClosed) ::close(STDERR_FILENO);
      KeepStandardStreamsOpen();
      if (!IsDevice(STDIN_FILENO, c.inputClosed ? "/dev/null" : "/dev/zero")) return 10;
      if (!IsDevice(STDERR_FILENO, c.errorClosed ? "/dev/null" : "/dev/zero")) return 12;
      // The pipe stays where it was.
      if (::write(STDOUT_FILENO, "k", 1) != 1) return 11;
      // Nothing else was left open.
      return LowestFreeDescriptor() == lowestFree ? 0 : 13;
    });
    ::close(ends[1]);
    char kept = 0;
    EXPECT_EQ(::read(ends[0], &kept, 1), 1);
    ::close(ends[0]);
    EXPECT_EQ(kept, 'k');
    EXPECT_EQ(status, 0);
  }
}

TEST(StandardInputIsTerminal, ATerminalOrNot) {
  testing::PtyPair terminal;
  EXPECT_EQ(InChild([&] {
              ::dup2(terminal.SlaveFd(), STDIN_FILENO);
              return StandardInputIsTerminal() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(InChild([] {
              const int null = ::open("/dev/null", O_RDONLY);
              ::dup2(null, STDIN_FILENO);
              return StandardInputIsTerminal() ? 1 : 0;
            }),
            0);
}

}  // namespace
}  // namespace velmorat

namespace velmorat {
namespace {

TEST(ArgumentsInUtf8, ArgvIsWhatTheCallerWroteHere) {
  char program[] = "velmorat";
  char command[] = "2;2;1;\xC5\xBC\xC3\xB3\xC5\x82w";
  char* argv[] = {program, command, nullptr};
  EXPECT_EQ(ArgumentsInUtf8(2, argv), std::nullopt);
}

}  // namespace
}  // namespace velmorat
