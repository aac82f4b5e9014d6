// The telnet of a virtual machine's serial socket, byte for byte.
#include "tools/sim/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat::sim {
namespace {

using namespace std::string_literals;

// QEMU's server opens with WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY
// and DO BINARY, then passes the guest's bytes unchanged.
const std::string kQemuOpening = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s;

TEST(TelnetTest, TheOpeningIsDroppedAndTheGuestsBytesKeptWhole) {
  struct Case {
    std::string name;
    std::vector<std::string> reads;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"opening, then a frame",
       {kQemuOpening + "\x02"
                       "AB\x03\r"},
       "\x02"
       "AB\x03\r"},
      // A frame's 0xFF, or bytes that look like a command, are the guest's.
      {"0xFF after the opening", {kQemuOpening, "A\xFF\xFB\x01\r"}, "A\xFF\xFB\x01\r"},
      {"opening cut between reads", {"\xFF", "\xFB", "\x01\xFF\xFD", "\x00Z"s}, "Z"},
      {"a subnegotiation",
       {"\xFF\xFA\x18\x01\xFF\xF0"
        "Q"},
       "Q"},
      {"a doubled 0xFF first",
       {"\xFF\xFF"
        "A"},
       "\xFF"
       "A"},
      {"no opening at all", {"\x1B\x15"}, "\x1B\x15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetReader reader;
    std::string data;
    for (const auto& read : c.reads) data += reader.Take(read);
    EXPECT_EQ(data, c.data);
  }
}

TEST(TelnetTest, AnswersDoubleTheirFfAndCarryBreaks) {
  struct Case {
    std::string bytes;
    std::vector<std::size_t> breaksBefore;
    std::string wire;
  };
  const std::vector<Case> cases = {
      {"\x1B", {}, "\x1B"},     {"\x15\x1B", {}, "\x15\x1B"},
      {"\xFF", {}, "\xFF\xFF"}, {"\x1B", {0}, "\xFF\xF3\x1B"},
      {"", {0}, "\xFF\xF3"},    {"\x15\xFF", {1, 2}, "\x15\xFF\xF3\xFF\xFF\xFF\xF3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TelnetAnswer(c.bytes, c.breaksBefore), c.wire);
  }
}

}  // namespace
}  // namespace velmorat::sim
