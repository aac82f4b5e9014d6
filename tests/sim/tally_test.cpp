// The exact sums the simulated register keeps: every known amount added
// without rounding, shown with the most decimals of any of them, and the
// amounts whose point was not known counted beside.
#include "tools/sim/tally.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmorat::sim {
namespace {

struct Included {
  std::optional<std::string> amount;  // none: its point was not known
  std::optional<int> places;
};

TEST(AmountSumTest, SumsExactlyAndCountsTheUnknown) {
  struct Case {
    std::vector<Included> amounts;
    std::string text;
    int counted;
    int unknown;
  };
  const std::vector<Case> cases = {
      {{}, "0", 0, 0},
      {{{"11.25", 2}, {"4.375", 3}}, "15.625", 2, 0},
      {{{"11.25", 2}, {std::nullopt, std::nullopt}, {"-1.25", 2}}, "10.00 and 1 unknown", 2, 1},
      {{{"20", 0}, {"0.50", 2}}, "20.50", 2, 0},
      {{{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}}, "0 and 2 unknown", 0, 2},
  };
  for (const Case& c : cases) {
    AmountSum sum;
    for (const Included& included : c.amounts) {
      sum.Include(included.amount ? ParseDecimal(*included.amount) : std::nullopt, included.places);
    }
    EXPECT_EQ(sum.Text(), c.text);
    EXPECT_EQ(sum.counted, c.counted) << c.text;
    EXPECT_EQ(sum.unknown, c.unknown) << c.text;
  }
}

}  // namespace
}  // namespace velmorat::sim
