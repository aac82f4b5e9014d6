// VELMORAT_TRACE naming something other than a file the trace may append
// to: the run goes on at once without its trace, says so in one line, and
// writes nowhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FaultRun;
using testing::kCommand;
using testing::kEscAnswer;
using testing::Lines;
using testing::ReadFile;
using testing::Stopwatch;
using testing::WriteFile;

class FaultTrace : public FaultRun {};

// Each case puts another obstacle at the trace's name and then runs a whole exchange: frame, ESC,
// status 0, no record. The obstacle may show only in the one line on standard error.
TEST_F(FaultTrace, TraceThatWouldBlockOrFollowALinkIsLeftOut) {
  const std::string trace = directory_.File("trace");
  const std::string other = directory_.File("other");
  struct Case {
    const char* what;
    // Called inside the loop once the name is cleared, since mkfifo and create_symlink fail on a
    // name already taken.
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a pipe that nobody reads", [&] { ::mkfifo(trace.c_str(), 0600); },
       "a pipe that nobody reads"},
      {"a link planted at the name", [&] { std::filesystem::create_symlink(other, trace); },
       "a symbolic link, which the trace does not follow"},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/null", trace); },
       "a symbolic link, which the trace does not follow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the pipe or link itself, not what a link points to.
    std::filesystem::remove(trace);
    // Written afresh for each case, so that a trace following the link would show as changed
    // contents below.
    WriteFile(other, "the other file's own\n");
    c.make();
    ChildOptions options = Driver(kCommand);
    options.environment.emplace_back("VELMORAT_TRACE", trace);
    // Started before the driver, so that time lost opening the trace counts against the bound.
    const Stopwatch watch;
    Child driver(options);
    ASSERT_TRUE(peer_.ReadTransmission(5));
    EXPECT_LT(watch.Seconds(), 2.0) << "the trace held the run";
    peer_.Send(kEscAnswer);
    const ChildResult result = driver.Wait(10);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(Record());
    EXPECT_EQ(ReadFile(other), "the other file's own\n");
    const auto lines = Lines(result.standardError);
    ASSERT_EQ(lines.size(), 1u) << result.standardError;
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
  }
}

// A pipe with a reader that stops reading: the trace loses lines, the run
// goes on to its end.
TEST_F(FaultTrace, PipeWhoseReaderStopsReading) {
  const std::string trace = directory_.File("trace");
  ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
  // Open for reading and writing, this descriptor waits for no partner and serves as the pipe's
  // reader, though nothing is read from it.
  const int reader = ::open(trace.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const std::string chunk(4096, 't');
  // Writes until the pipe has no room, so the driver meets a full pipe from its first trace line.
  while (::write(reader, chunk.data(), chunk.size()) > 0) {
  }
  ChildOptions options = Driver(kCommand);
  options.environment.emplace_back("VELMORAT_TRACE", trace);
  Child driver(options);
  ASSERT_TRUE(peer_.ReadTransmission(5));
  peer_.Send(kEscAnswer);
  const ChildResult result = driver.Wait(5);
  ::close(reader);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  // Unlike a pipe without a reader, lost lines go unreported.
  EXPECT_EQ(result.standardError, "");
}

}  // namespace
}  // namespace velmorat
