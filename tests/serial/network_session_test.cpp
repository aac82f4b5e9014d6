// What both systems' network lines share once connected, on a scripted
// socket: the settle time, the Telnet form's bookkeeping, the settings text.
#include "serial/network_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat {
namespace {

TEST(NetworkSession, APartialSendOwesHalfOfAnFfOnlyWhenItEndsInsideOne) {
  const struct {
    std::string plain;
    std::size_t escapedWritten;
    std::size_t whole;
    bool halfOwed;
  } table[] = {
      {"ab", 1, 1, false},
      {std::string("\xFF"
                   "a",
                   2),
       1, 0, true},
      // The FF went whole; the byte after it did not go at all.
      {std::string("\xFF"
                   "a",
                   2),
       2, 1, false},
      {std::string("\xFF"
                   "a",
                   2),
       3, 2, false},
      {std::string("a\xFF\xFF", 3), 2, 1, true},
      {std::string("a\xFF\xFF", 3), 4, 2, true},
      {std::string("a\xFF\xFF", 3), 5, 3, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(testing::PrintToString(row.plain) + " " + std::to_string(row.escapedWritten));
    EXPECT_EQ(PlainBytesWritten(row.plain, row.escapedWritten), row.whole);
    EXPECT_EQ(HalfOfADoubledFfWritten(row.plain, row.escapedWritten), row.halfOwed);
  }
}

// A socket whose input is scripted: each wait gives the next wake, each
// read the next drain.
struct ScriptedSocket {
  std::vector<SocketWake> wakes;
  std::vector<Drained> drains;
  std::size_t nextWake = 0;
  std::size_t nextDrain = 0;

  ConnectedSocket Calls() {
    ConnectedSocket socket;
    socket.awaitInput = [this](const Deadline&) {
      return nextWake < wakes.size() ? wakes[nextWake++] : SocketWake::kTimedOut;
    };
    socket.readAvailable = [this](bool) {
      return nextDrain < drains.size() ? drains[nextDrain++] : Drained{};
    };
    socket.sendWhole = [](std::string_view, const Deadline&) { return true; };
    return socket;
  }
};

TEST(NetworkSession, TheSettleTimeTellsACloseInItOrAtTheLastLook) {
  const struct {
    const char* name;
    std::vector<SocketWake> wakes;
    std::vector<Drained> drains;
    bool free;
  } table[] = {
      {"quiet", {}, {}, true},
      {"a banner, discarded", {SocketWake::kReadable}, {{"hello", false}}, true},
      {"closed in it", {SocketWake::kClosed}, {{"in use", true}}, false},
      {"closed at the last look", {}, {{"", true}}, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    ScriptedSocket script{row.wakes, row.drains};
    const Result<bool> settled = Settle("d", script.Calls(), 0.05);
    ASSERT_TRUE(settled);
    EXPECT_EQ(*settled, row.free);
  }
  ScriptedSocket ended{{SocketWake::kEndRequested}, {}};
  const Result<bool> settled = Settle("d", ended.Calls(), 0.05);
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.problem().detail, "d: the run was asked to end while connecting");
}

TEST(NetworkSession, TheSettingsNameTheAddressAndTheSession) {
  EXPECT_EQ(NetworkLineSettings("127.0.0.1:3333", false, {"ignored"}),
            "network port 127.0.0.1:3333, raw TCP");
  EXPECT_EQ(NetworkLineSettings("[::1]:3333", true, {"confirmed 9600 baud", "DTR on"}),
            "network port [::1]:3333, RFC 2217; confirmed 9600 baud; DTR on");
}

// The wiring check's facts: the settle time for raw TCP; over RFC 2217 the
// line's settings the server confirmed, never its masks or other notes, and
// no purge before the session is ready (a ready one: tests/network).
TEST(NetworkSession, TheFactsTellTheSettleTimeOrTheConfirmedSettings) {
  const NetworkLineFacts raw = NetworkFactsOf("127.0.0.1:3333", nullptr, 0.1, {"ignored"});
  EXPECT_EQ(raw, (NetworkLineFacts{"127.0.0.1:3333", false, 0.1, {}, false}));
  const TelnetComPortSession negotiating;
  const NetworkLineFacts rfc2217 = NetworkFactsOf(
      "[::1]:3333", &negotiating, 0.1,
      {"server agreed to the com-port option", "server confirmed 9600 baud",
       "server confirmed the line-state mask", "server set DTR on", "server confirmed 8 data bits",
       "server confirmed a modem-state mask", "server confirmed no flow control"});
  EXPECT_EQ(rfc2217,
            (NetworkLineFacts{
                "[::1]:3333", true, 0.0, {"9600 baud", "8 data bits", "no flow control"}, false}));
}

}  // namespace
}  // namespace velmorat
