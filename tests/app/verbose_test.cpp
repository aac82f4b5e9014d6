// The trace's lines on standard error as they happen, under the bound of a
// standard error that nobody reads.
#include "app/verbose.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmorat {
namespace {

// A standard error that takes nothing for the bound costs the run one
// wait: the lines after it are dropped.
TEST(VerboseTrace, DropsTheRestOnceALineHasStalled) {
  std::vector<std::string> written;
  double now = 0;
  std::vector<double> stalls = {0.0, 0.5, 0.0};
  std::size_t call = 0;
  const TraceSink verbose = VerboseTrace(VerboseWriter{[&](std::string_view bytes) {
                                                         written.emplace_back(bytes);
                                                         now += stalls[call++];
                                                       },
                                                       [&] { return now; }, 0.5});
  verbose("one");
  verbose("two");
  verbose("three");
  EXPECT_EQ(written, (std::vector<std::string>{"velmorat: one\n", "velmorat: two\n"}));
}

}  // namespace
}  // namespace velmorat
