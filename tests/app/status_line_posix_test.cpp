// The waiting line on standard error: shown on a terminal, rewritten in
// place; never on a redirected stream, never on the register's own line,
// and never at the cost of a wait when the terminal does not take it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "app/status_line.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

// Standard error on another descriptor while the object lives.
class StandardErrorOn {
 public:
  explicit StandardErrorOn(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  StandardErrorOn(const StandardErrorOn&) = delete;
  StandardErrorOn& operator=(const StandardErrorOn&) = delete;
  ~StandardErrorOn() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(StatusLine, ATerminalSeesTheLineRewrittenInPlace) {
  testing::PtyPair terminal;
  const StandardErrorOn redirected(terminal.SlaveFd());
  const StatusLine status = StandardErrorStatusLine("/dev/ttyS1");
  ASSERT_TRUE(status);
  status(WaitingText(2, 24.2, 0));
  status(WaitingText(2, 23.0, 1));
  status("");
  const std::string expected =
      "\rvelmorat: COM2: waiting for the register, 25 s left\x1b[K"
      "\rvelmorat: COM2: waiting for the register, 23 s left, 1 resend\x1b[K"
      "\r\x1b[K";
  EXPECT_EQ(terminal.Receive(5.0, expected.size()), expected);
}

TEST(StatusLine, NoneWhereNobodyWatchesOrWhereTheRegisterListens) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  {
    const StandardErrorOn redirected(pipeEnds[1]);
    EXPECT_FALSE(StandardErrorStatusLine("/dev/ttyS1")) << "standard error is a pipe";
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);

  testing::PtyPair line;
  const StandardErrorOn redirected(line.SlaveFd());
  EXPECT_FALSE(StandardErrorStatusLine(line.SlavePath()))
      << "standard error is the register's own line";
}

// A terminal held by flow control (Ctrl-S) takes nothing: the line is
// dropped at once instead of holding the run.
TEST(StatusLine, ATerminalThatTakesNothingCostsNoWait) {
  testing::PtyPair terminal;
  termios settings{};
  ASSERT_EQ(::tcgetattr(terminal.SlaveFd(), &settings), 0);
  const StandardErrorOn redirected(terminal.SlaveFd());
  ::tcflow(terminal.SlaveFd(), TCOOFF);
  // Fill what the terminal holds, so that a write would have to wait.
  const int flags = ::fcntl(terminal.SlaveFd(), F_GETFL);
  ::fcntl(terminal.SlaveFd(), F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(terminal.SlaveFd(), block.data(), block.size()) > 0) {
  }
  ::fcntl(terminal.SlaveFd(), F_SETFL, flags);
  const StatusLine status = StandardErrorStatusLine("/dev/ttyS1");
  ASSERT_TRUE(status);
  status(WaitingText(2, 20.0, 0));  // returns at once: the test would hang otherwise
  ::tcflow(terminal.SlaveFd(), TCOON);
  EXPECT_EQ(terminal.Receive(1.0).find("waiting"), std::string::npos);
}

// The line names the port, never the device: however long the device's
// name, the line rewritten in place stays well within 80 columns.
TEST(PortInUseText, SaysWhoHoldsThePortFromTheFirstSecond) {
  struct Case {
    int port;
    double left;
    const char* text;
  };
  const Case cases[] = {
      {2, 24.6, "velmorat: COM2: in use by another program, 25 s left"},
      {2, 24.0, "velmorat: COM2: in use by another program, 24 s left"},
      {99, 0.1, "velmorat: COM99: in use by another program, 1 s left"},
      {99, -1.0, "velmorat: COM99: in use by another program, 0 s left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortInUseText(c.port, c.left), c.text);
    EXPECT_LT(PortInUseText(c.port, c.left).size(), 80u);
  }
}

TEST(WaitingText, SecondsAreRoundedUpAndResendsCounted) {
  EXPECT_EQ(WaitingText(1, 25.0, 0), "velmorat: COM1: waiting for the register, 25 s left");
  EXPECT_EQ(WaitingText(1, 0.2, 6),
            "velmorat: COM1: waiting for the register, 1 s left, 6 resends");
  EXPECT_EQ(WaitingText(12, -1.0, 2),
            "velmorat: COM12: waiting for the register, 0 s left, 2 resends");
}

}  // namespace
}  // namespace velmorat
