#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "lifecycle/lifecycle.h"  // the folder's header, so that it is compiled
#include "lifecycle/unexpected_failure_text.h"

namespace velmorat {
namespace {

TEST(UnexpectedFailureText, MessageAndPlaceOnlyForStringSpaceAndStack) {
  struct Case {
    InternalFailure failure;
    FailurePlace place;
    std::string text;
  };
  const std::vector<Case> cases = {
      {InternalFailure::kStringSpaceCorrupt,
       {0x0000, 0x0000},
       "\r\nString space corrupt in line 0 of module VELMORAT at address 0000:0000\r\n"},
      {InternalFailure::kOutOfStackSpace,
       {0xBEEF, 0x0a1c},
       "\r\nOut of stack space in line 0 of module VELMORAT at address BEEF:0A1C\r\n"},
      {InternalFailure::kOutOfStackSpace,
       {0xFFFF, 0x1234},
       "\r\nOut of stack space in line 0 of module VELMORAT at address FFFF:1234\r\n"},
      {InternalFailure::kDosMemoryArenaError, {0x1234, 0x5678}, "\r\nDOS memory-arena error\r\n"},
      {InternalFailure::kFarHeapCorrupt, {0x1234, 0x5678}, "\r\nFar heap corrupt\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnexpectedFailureText(c.failure, c.place), c.text);
  }
}

// Standard error has the report as one line with the program's name, as
// every other end of a run is told there.
TEST(UnexpectedFailureText, TheErrorLineNamesTheProgram) {
  struct Case {
    InternalFailure failure;
    FailurePlace place;
    std::string line;
  };
  const std::vector<Case> cases = {
      {InternalFailure::kStringSpaceCorrupt,
       {0x0000, 0x0000},
       "velmorat: String space corrupt in line 0 of module VELMORAT at address 0000:0000\n"},
      {InternalFailure::kOutOfStackSpace,
       {0xBEEF, 0x0a1c},
       "velmorat: Out of stack space in line 0 of module VELMORAT at address BEEF:0A1C\n"},
      {InternalFailure::kDosMemoryArenaError,
       {0x1234, 0x5678},
       "velmorat: DOS memory-arena error\n"},
      {InternalFailure::kFarHeapCorrupt, {0x1234, 0x5678}, "velmorat: Far heap corrupt\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeErrorLine(c.failure, c.place).view(), c.line);
}

TEST(UnexpectedFailureReport, TellsStandardErrorTheReportAsOneLine) {
  std::string shown;
  Console console{ConsoleDevice{[&](std::string_view bytes) { shown.append(bytes); }, true}};
  std::vector<std::string> told;
  const int status =
      UnexpectedFailureReport(InternalFailure::kDosMemoryArenaError, {}, console, {}, false,
                              [&](std::string_view line) { told.emplace_back(line); });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(shown, "\r\nDOS memory-arena error\r\n") << "the console's report stays";
  EXPECT_EQ(told, std::vector<std::string>{"velmorat: DOS memory-arena error"});
}

TEST(UnexpectedFailureReport, WritesTheTextClosesTheLineAndGivesStatus255) {
  std::string shown;
  Console console{ConsoleDevice{[&](std::string_view bytes) { shown.append(bytes); }, true}};
  console.column = 30;
  std::string closedAfter;
  // Standard input is no terminal: no prompt, no wait.
  const int status = UnexpectedFailureReport(
      InternalFailure::kOutOfStackSpace, {0x12, 0xAB}, console, [&] { closedAfter = shown; },
      false);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(shown, "\r\nOut of stack space in line 0 of module VELMORAT at address 0012:00AB\r\n");
  EXPECT_EQ(closedAfter, shown) << "the line is closed once the report is out";
  EXPECT_EQ(console.column, 1);
}

// What a forked child wrote to its standard output, and how it ended.
struct ChildEnd {
  int status = 0;
  std::string output;
  std::string error;  // its standard error
};

std::string ReadToTheEnd(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Runs `body` in a child whose standard output and error are pipes; the
// child must end by itself. Each report is far smaller than a pipe holds.
ChildEnd RunInChild(const std::function<void()>& body) {
  int pipeFds[2];
  int errorFds[2];
  if (::pipe(pipeFds) != 0) return {};
  if (::pipe(errorFds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(errorFds[1], STDERR_FILENO);
    for (const int fd : {pipeFds[0], pipeFds[1], errorFds[0], errorFds[1]}) ::close(fd);
    body();
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ::close(errorFds[1]);
  ChildEnd end;
  end.output = ReadToTheEnd(pipeFds[0]);
  end.error = ReadToTheEnd(errorFds[0]);
  ::waitpid(pid, &end.status, 0);
  return end;
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

volatile int recursionLimit = INT_MAX;

int RecurseDeeply(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth >= recursionLimit) return frame[0];
  return RecurseDeeply(depth + 1) + frame[0];
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

TEST(FaultReport, StackExhaustionEndsWithTheReportAndStatus255) {
  if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer reports stack faults itself";
  const ChildEnd end = RunInChild([] {
    // A small stack runs out sooner; the limit counts when the stack grows.
    const rlimit small{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_STACK, &small);
    InstallFaultReport();
    RecurseDeeply(0);
  });
  EXPECT_TRUE(ExitedWith(end.status, 255)) << "status " << end.status;
  EXPECT_TRUE(std::regex_match(
      end.output, std::regex("\r\nOut of stack space in line 0 of module VELMORAT at address "
                             "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << end.output;
  EXPECT_TRUE(std::regex_match(
      end.error, std::regex("velmorat: Out of stack space in line 0 of module VELMORAT at address "
                            "[0-9A-F]{4}:[0-9A-F]{4}\n")))
      << end.error;
}

TEST(FaultReport, OtherFaultsAreFarHeapCorrupt) {
  struct Case {
    const char* what;
    bool needsOwnSegvHandler;
    std::function<void()> fault;
  };
  const std::vector<Case> cases = {
      {"abort", false, [] { std::abort(); }},
      {"access to a protected page", true,
       [] {
         void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         if (page == MAP_FAILED) ::_exit(3);
         [[maybe_unused]] const char c = *static_cast<volatile char*>(page);
       }},
  };
  for (const Case& c : cases) {
    if (c.needsOwnSegvHandler && kSanitizedBuild) continue;
    const ChildEnd end = RunInChild([&] {
      InstallFaultReport();
      c.fault();
    });
    EXPECT_TRUE(ExitedWith(end.status, 255)) << c.what << ": status " << end.status;
    EXPECT_EQ(end.output, "\r\nFar heap corrupt\r\n") << c.what;
    EXPECT_EQ(end.error, "velmorat: Far heap corrupt\n") << c.what;
  }
}

// Standard error that is the register's line takes no line of the report.
TEST(FaultReport, NoLineOnStandardErrorWhenTheRunSaysNot) {
  const ChildEnd end = RunInChild([] {
    InstallFaultReport();
    SetFaultReportOnStandardError(false);
    std::abort();
  });
  EXPECT_TRUE(ExitedWith(end.status, 255)) << "status " << end.status;
  EXPECT_EQ(end.output, "\r\nFar heap corrupt\r\n");
  EXPECT_EQ(end.error, "");
}

// A pseudo-terminal whose slave side becomes a child's standard input and
// output.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)) {
      ::close(master_);
      master_ = -1;
    }
    if (master_ >= 0) slaveName_ = ::ptsname(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
  }

  int master() const { return master_; }
  const std::string& slaveName() const { return slaveName_; }

 private:
  int master_ = -1;
  std::string slaveName_;
};

std::string ReadAvailable(int fd, int timeoutMilliseconds) {
  std::string bytes;
  pollfd ready{fd, POLLIN, 0};
  char buffer[256];
  while (::poll(&ready, 1, timeoutMilliseconds) > 0 && (ready.revents & POLLIN) != 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    timeoutMilliseconds = 0;
  }
  return bytes;
}

TEST(UnexpectedFailureReport, OnATerminalPromptsAndWaitsForOneUnshownKey) {
  PseudoTerminal terminal;
  if (terminal.master() < 0) GTEST_SKIP() << "no pseudo-terminals here";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(terminal.slaveName().c_str(), O_RDWR);
    if (slave < 0) ::_exit(3);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    Console console{StandardOutputConsole()};
    ::_exit(UnexpectedFailureReport(InternalFailure::kFarHeapCorrupt, {}, console, {},
                                    ::isatty(STDIN_FILENO) == 1));
  }
  std::string shown;
  int status = 0;
  // Keys pressed before the pause is over are thrown away, so press one
  // every second until the child has taken one; 30 seconds is far beyond
  // any pause of a working prompt.
  bool ended = false;
  bool echoOffAtPrompt = false;
  for (int tick = 0; tick < 150 && !ended; ++tick) {
    shown += ReadAvailable(terminal.master(), 200);
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    const bool prompted = shown.find("Hit any key to return to system") != std::string::npos;
    if (!ended && prompted && !echoOffAtPrompt) {
      termios during{};
      echoOffAtPrompt =
          ::tcgetattr(terminal.master(), &during) == 0 && (during.c_lflag & (ECHO | ICANON)) == 0;
    }
    if (!ended && prompted && tick % 5 == 4) {
      [[maybe_unused]] const ssize_t sent = ::write(terminal.master(), "k", 1);
    }
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  shown += ReadAvailable(terminal.master(), 200);
  EXPECT_TRUE(ExitedWith(status, 255)) << "status " << status;
  EXPECT_TRUE(echoOffAtPrompt);
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal.master(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON))
      << "the terminal settings come back";
  // The terminal turns each LF into CR LF on its way out. Keys the test
  // pressed after the report had given the terminal its echo back (the
  // run ending between two looks) show after it; during the prompt none
  // does, which echoOffAtPrompt checks.
  EXPECT_TRUE(std::regex_match(
      shown, std::regex("\r+\nFar heap corrupt\r+\n\r+\nHit any key to return to system\r+\nk*")))
      << shown;
}

}  // namespace
}  // namespace velmorat
