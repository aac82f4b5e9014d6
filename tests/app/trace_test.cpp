// The trace as a technician reads it: bytes and texts shown so that every
// byte can be told apart, and the traced exchange on a scripted line.
#include "app/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_line.h"

namespace velmorat {
namespace {

using testing::FakeWire;

TEST(TraceText, BytesAndTextsShowEveryByte) {
  EXPECT_EQ(HexBytes(std::string("\x02\x1B\x15\x00\xFF", 5)), "02 1B 15 00 FF");
  EXPECT_EQ(HexBytes(std::string("\x02\x1B\r", 3), ""), "021B0D");
  EXPECT_EQ(HexBytes(""), "");
  EXPECT_EQ(QuotedText("COCA COLA"), "\"COCA COLA\"");
  EXPECT_EQ(QuotedText(std::string("A\"B\\C\r\x80", 7)), "\"A\\x22B\\x5CC\\x0D\\x80\"");
}

class TracedExchangeTest : public ::testing::Test {
 protected:
  ExchangeResult Run() {
    ExchangeSetup setup;
    setup.devices = {{{2, "/dev/com2-device"}}};
    setup.openLine = wire_.Opener();
    setup.clock = wire_.Clock();
    setup.sleep = wire_.Sleep();
    // The exchange's own observer, behind the trace.
    struct BytesReceived final : ExchangeObserver {
      explicit BytesReceived(std::string& received) : received(received) {}
      void Received(unsigned char byte) override { received += static_cast<char>(byte); }
      std::string& received;
    } inner(innerReceived_);
    ExchangeWatch watch;
    watch.trace = [this](std::string_view line) { trace_.emplace_back(line); };
    watch.tellError = [this](const std::string& line) { told_.push_back(line); };
    ExchangeTrace traced(2, watch, &inner);
    return ExchangeFrame(
        "\x02"
        "FRAME\x03",
        2, channel_, setup, traced);
  }

  FakeWire wire_;
  SerialChannel channel_;
  std::vector<std::string> trace_;
  std::vector<std::string> told_;
  std::string innerReceived_;
};

TEST_F(TracedExchangeTest, EveryEventOfTheExchangeIsTracedInOrder) {
  wire_.answers = {"\x15", std::string("\xFF\x00\x41", 3), "\x1B"};
  EXPECT_EQ(Run().outcome, ExchangeOutcome::kAccepted);
  EXPECT_EQ(trace_, (std::vector<std::string>{
                        "opened /dev/com2-device",
                        "the port was free after 0.000 s",
                        "sent: 02 46 52 41 4D 45 03 0D",
                        "received: 15 (NAK)",
                        "resend 1: 02 46 52 41 4D 45 03 0D",
                        // The damaged byte is no answer; the NAK before it
                        // counts again.
                        "read failed: 57 Device I/O error",
                        "resend 2: 02 46 52 41 4D 45 03 0D",
                        "received: 1B (ESC)",
                    }));
  EXPECT_TRUE(told_.empty());
  EXPECT_EQ(innerReceived_, "\x15\x1B") << "the exchange's own observer still hears each byte";
}

TEST_F(TracedExchangeTest, AnUnusableDeviceIsToldAtOnceAndTheFailureSaysWhy) {
  wire_.openFails = true;
  const ExchangeResult result = Run();
  EXPECT_EQ(result.outcome, ExchangeOutcome::kFailed);
  EXPECT_EQ(told_, std::vector<std::string>{"COM2: cannot use /dev/com2-device: no such device"});
  EXPECT_EQ(result.whyNot, NotAccepted::kNeverOpened);
  // Without a line every look fails with 52, which says nothing new.
  EXPECT_TRUE(trace_.empty());
}

}  // namespace
}  // namespace velmorat
