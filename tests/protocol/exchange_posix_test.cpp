// The exchange on the Linux line, with a register on the master side of a
// pseudo-terminal: the resend on NAK and the ESC after it on the wire, and
// a peer that goes away, which ends the wait at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "protocol/exchange.h"
#include "serial/line_posix.h"
#include "serial/serial_channel.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

using testing::PtyPair;

// Generous: a pseudo-terminal moves bytes within microseconds.
constexpr double kArrivalSeconds = 5.0;

Result<std::unique_ptr<SerialLine>> OpenSystemLinuxLine(const std::string& device) {
  return OpenLinuxLine(device);
}

class ExchangeOnALinuxLine : public ::testing::Test {
 protected:
  PtyPair pty_;
  SerialChannel channel_;
};

// The register on the master side, in a thread of its own: answers each
// frame it receives with the next answer.
class Register {
 public:
  Register(PtyPair& pty, std::size_t frameBytes, std::vector<std::string> answers,
           bool goAwayAfter = false)
      : thread_([&pty, frameBytes, answers = std::move(answers), goAwayAfter, this] {
          for (const auto& answer : answers) {
            received_ += pty.Receive(kArrivalSeconds, frameBytes);
            pty.Send(answer);
          }
          if (goAwayAfter) {
            received_ += pty.Receive(kArrivalSeconds, frameBytes);
            pty.CloseMaster();
          }
        }) {}
  ~Register() { Join(); }
  // What the register received, once it has played its part.
  std::string Received() {
    Join();
    return received_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::string received_;
  std::thread thread_;
};

TEST_F(ExchangeOnALinuxLine, ResendsOnNakAndEndsOnEsc) {
  const Text frame =
      "\x02"
      "1"
      "OLLEH"
      "50"
      "0C\x03";
  Register reg(pty_, frame.size() + 1, {"\x15", "junk\x1B"});
  ExchangeSetup setup;
  setup.devices = {{{1, "/nonexistent/com1"}, {2, pty_.SlavePath()}}};
  setup.openLine = OpenSystemLinuxLine;
  const double started = MonotonicSeconds();
  EXPECT_EQ(ExchangeFrame(frame, 2, channel_, setup).outcome, ExchangeOutcome::kAccepted);
  EXPECT_LT(MonotonicSeconds() - started, 10.0);
  EXPECT_EQ(reg.Received(), frame + "\r" + frame + "\r");
  EXPECT_TRUE(channel_.Close());
}

TEST_F(ExchangeOnALinuxLine, WithAPeerThatGoesAwayFailsAtOnce) {
  const Text frame =
      "\x02"
      "1"
      "OLLEH"
      "50"
      "0C\x03";
  Register reg(pty_, frame.size() + 1, {}, true);
  double fakeNow = 0.0;
  int sleeps = 0;
  ExchangeSetup setup;
  setup.devices = {{{1, pty_.SlavePath()}, {2, "/nonexistent/com2"}}};
  setup.openLine = OpenSystemLinuxLine;
  setup.clock = [&] { return fakeNow; };
  setup.sleep = [&](double seconds) {
    ++sleeps;
    fakeNow += seconds;
  };
  const double started = MonotonicSeconds();
  const ExchangeResult result = ExchangeFrame(frame, 1, channel_, setup);
  EXPECT_EQ(result.outcome, ExchangeOutcome::kFailed);
  EXPECT_EQ(result.whyNot, NotAccepted::kLineHungUp);
  EXPECT_LT(MonotonicSeconds() - started, 10.0);
  EXPECT_EQ(sleeps, 0) << "the window was waited out";
  EXPECT_EQ(fakeNow, 0.0);
  EXPECT_FALSE(channel_.HasLine());
  EXPECT_EQ(reg.Received(), frame + "\r");
}

}  // namespace
}  // namespace velmorat
