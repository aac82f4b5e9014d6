// The driver's byte stream cut into transmissions at each CR, and at the
// register's buffer when no CR comes.
#include "tools/sim/transmission_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat::sim {
namespace {

// What waited is put in front of what arrived, so "5050" and then 0x03 with a CR give one
// transmission, "5050" with the 0x03. The CR itself is dropped, and a CR with nothing before it
// still yields an empty transmission.
TEST(TransmissionSplitterTest, EveryCrEndsOneTransmission) {
  struct Case {
    std::string name;
    std::string waiting;
    std::string arrived;
    std::vector<std::string> transmissions;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"no CR yet", "", "5050", {}, "5050"},
      {"CR completes what waited", "5050", "\x03\r", {"5050\x03"}, ""},
      {"two in one read", "", "A\rB\rC", {"A", "B"}, "C"},
      {"lone CR", "", "\r", {""}, ""},
      {"bytes pass unchanged",
       "",
       std::string("\x00\n\x1A\xFF\r", 5),
       {std::string("\x00\n\x1A\xFF", 4)},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto split = SplitTransmissions(c.waiting, c.arrived);
    EXPECT_EQ(split.transmissions, c.transmissions);
    EXPECT_EQ(split.rest, c.rest);
  }
}

// The waiting bytes are one short of the limit, so "y" fills the buffer and is cut off with them.
// The "z" starts a new transmission that the CR ends, and no byte is lost at the cut.
TEST(TransmissionSplitterTest, AStreamWithoutCrIsCutAtTheLimit) {
  const auto split = SplitTransmissions(std::string(kMaxTransmission - 1, 'x'), "yz\r");
  ASSERT_EQ(split.transmissions.size(), 2u);
  EXPECT_EQ(split.transmissions[0], std::string(kMaxTransmission - 1, 'x') + "y");
  EXPECT_EQ(split.transmissions[1], "z");
  EXPECT_EQ(split.rest, "");
}

}  // namespace
}  // namespace velmorat::sim
