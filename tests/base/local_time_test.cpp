// The trace's timestamp: one form, to the microsecond, in the order the
// lines were written, so that traces of runs that share a file sort as
// they happened.
#include "base/local_time.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace velmorat {
namespace {

TEST(LocalTimestamp, HasTheTracesFormAndRunsForward) {
  const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})");
  std::string before = LocalTimestamp();
  for (int i = 0; i < 1000; ++i) {
    const std::string now = LocalTimestamp();
    ASSERT_TRUE(std::regex_match(now, form)) << now;
    EXPECT_LE(before, now);
    before = now;
  }
}

}  // namespace
}  // namespace velmorat
