// A point-of-sale program may start the driver with a standard stream
// closed. The descriptors the driver opens then take the stream's number,
// and what is meant for the stream must still never reach the register.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::CommandFrame;
using testing::FaultRun;
using testing::kCommand;
using testing::kNakAnswer;

class FaultStandardStreams : public FaultRun {
 protected:
  // The driver started with one standard stream closed (a shell
  // redirection such as "2>&-").
  ChildOptions WithClosed(const std::string& redirection) const {
    ChildOptions options = Driver(kCommand);
    const std::string driver = options.program;
    options.program = "/bin/sh";
    options.arguments = {"-c", "exec \"$0\" \"$@\" " + redirection, driver, kCommand};
    return options;
  }

  // A run that ends with a record it cannot write, so that the driver has
  // something to say on standard error while the serial line is open.
  // Returns everything the register's side received.
  std::string RunToALostRecord(const ChildOptions& options, ChildResult& result) {
    std::filesystem::create_directory(directory_.File("KASA.ERR"));
    Child driver(options);
    std::string line;
    for (int i = 0; i < 7; ++i) {
      const auto transmission = peer_.ReadTransmission(10);
      if (!transmission) break;
      line += *transmission;
      peer_.Send(kNakAnswer);
    }
    result = driver.Wait(10);
    return line + peer_.ReadFor(0.3);
  }

  std::string SevenTransmissions() const {
    std::string all;
    for (int i = 0; i < 7; ++i) all += CommandFrame() + "\r";
    return all;
  }
};

TEST_F(FaultStandardStreams, ClosedInputOrOutputChangesNothing) {
  for (const char* redirection : {"<&-", ">&-", "<&- >&-"}) {
    SCOPED_TRACE(redirection);
    ChildResult result;
    const std::string line = RunToALostRecord(WithClosed(redirection), result);
    EXPECT_EQ(testing::HexText(line), testing::HexText(SevenTransmissions()));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.standardError.find("KASA.ERR could not be written"), std::string::npos)
        << result.standardError;
    std::filesystem::remove(directory_.File("KASA.ERR"));
  }
}

// With standard error closed, the serial device would be opened as
// descriptor 2 and the line saying the record could not be written would go
// to the register after the seventh frame.
TEST_F(FaultStandardStreams, ClosedErrorStreamKeepsErrorsOffTheLine) {
  ChildResult result;
  const std::string line = RunToALostRecord(WithClosed("2>&-"), result);
  EXPECT_EQ(testing::HexText(line), testing::HexText(SevenTransmissions()))
      << "bytes other than frames reached the register";
  EXPECT_EQ(result.exitStatus, 1);
}

// Standard error a pipe that nobody reads, broken or full: the record comes
// first, the run is neither killed nor held by its message, and the status
// tells what it tells with a reader.
TEST_F(FaultStandardStreams, ErrorPipeNobodyReads) {
  const std::string pipe = directory_.File("errors");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* what;
    bool full;
    // Opens the pipe for the run's standard error; the shell's own reader
    // goes again at once for a broken pipe.
    const char* redirection;
  };
  const std::vector<Case> cases = {
      {"a broken pipe", false, "exec 3<>errors 2>errors 3<&-; "},
      {"a full pipe", true, "exec 2>errors; "},
  };
  // A department out of range: refused, nothing sent, one line to tell.
  const std::string refused = "1;2;1;133;100;Coca cola;5;2.25;0;3;1;1;2";
  for (const Case& c : cases) {
    for (const bool recordLost : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (recordLost ? ", record lost" : ""));
      std::filesystem::remove_all(directory_.File("KASA.ERR"));
      if (recordLost) std::filesystem::create_directory(directory_.File("KASA.ERR"));
      int holder = -1;
      if (c.full) {
        holder = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const std::string chunk(4096, 'e');
        while (::write(holder, chunk.data(), chunk.size()) > 0) {
        }
      }
      ChildOptions options = Driver(refused);
      options.arguments = {"-c", std::string(c.redirection) + "exec \"$0\" \"$@\"", options.program,
                           refused};
      options.program = "/bin/sh";
      const testing::Stopwatch watch;
      const ChildResult result = testing::RunChild(options, 20);
      if (holder >= 0) ::close(holder);
      EXPECT_LT(watch.Seconds(), 3.0 * testing::TimeScale()) << "the message held the run";
      EXPECT_EQ(result.signal, 0) << "the message killed the run";
      EXPECT_EQ(result.exitStatus, recordLost ? 1 : 0);
      if (!recordLost) {
        EXPECT_EQ(Record(), testing::kRecord);
      }
    }
  }
}

}  // namespace
}  // namespace velmorat
