// A point-of-sale program may start the driver with a standard stream
// closed. The descriptors the driver opens then take the stream's number,
// and what is meant for the stream must still never reach the register.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::CommandFrame;
using testing::FaultRun;
using testing::kCommand;
using testing::kNakByte;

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
      peer_.Send(std::string(1, kNakByte));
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
    EXPECT_EQ(testing::Hex(line), testing::Hex(SevenTransmissions()));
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
  EXPECT_EQ(testing::Hex(line), testing::Hex(SevenTransmissions()))
      << "bytes other than frames reached the register";
  EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
}  // namespace velmorat
