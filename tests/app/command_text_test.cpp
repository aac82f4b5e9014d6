// A checked command as the line a person reads, for every kind of command
// and the amounts as the register will read them.
#include "app/command_text.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/plan.h"

namespace velmorat {
namespace {

// The readable line for amounts the golden scenarios do not reach: no
// point placed, signs, payments outside 1 to 4, a mode 3 line without a
// payment selector.
TEST(CommandText, ReadsEveryFieldAsTheRegisterWill) {
  struct Case {
    std::string line;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2",
       "article cash 1 code \"133\" dep 22 \"COCA COLA\" qty 5.000 price 2.25 tax 1 stock 1 "
       "surcharge 10.50 pay PY1"},
      {"1;2;3;7;5;Su;-1.5;199;-0.25;1;15;2;9",
       "article cash 3 code \"7\" dep 5 \"SU\" qty -1.500 price 199 tax 2 stock F discount 0.25 "
       "pay none"},
      {"3;2;1;7;5;Su;1;0.05;0;3;1;1;7",
       "article cash 1 code \"7\" dep 5 \"SU\" qty 1.000 price 0.05 tax 1 stock 1 discount 0.00 "
       "pay "
       "none (mode 3)"},
      {"0;2;7;9;-3.75;0", "closing cash 7 pay none sum -3.75 (dp 0)"},
      {"0;2;1;1;20;3", "closing cash 1 pay TL sum 20.00"},
      {"0;2;1;4;20;1", "closing cash 1 pay PY3 sum 20"},
      {"0;2;1;", "closing cash 1"},
      {"2;2;12;Say \"hi\"", "text cash 12 \"SAY \\x22HI\\x22\""},
      {"7;2;1;", "empty command"},
  };
  for (const Case& c : cases) {
    const CommandPlan plan = PlanCommand(c.line);
    const auto* transmission = std::get_if<Transmission>(&plan);
    ASSERT_NE(transmission, nullptr) << c.line;
    EXPECT_EQ(CommandText(transmission->command), c.text) << c.line;
  }
}

}  // namespace
}  // namespace velmorat
