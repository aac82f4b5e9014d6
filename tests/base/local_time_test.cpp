// The trace's timestamp: the one a signal handler composes from the clock
// alone must read as the one the run writes with the C library's calendar.
#include "base/local_time.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace velmorat {
namespace {

std::string Timestamp(long long localSeconds, long microseconds) {
  char text[64];
  std::size_t length = 0;
  EXPECT_TRUE(AppendTimestamp(text, sizeof text, length, localSeconds, microseconds));
  return std::string(text, length);
}

TEST(AppendTimestamp, GivesTheCivilDateAcrossLeapDaysCenturiesAndBeforeTheEpoch) {
  struct Case {
    long long seconds;
    long microseconds;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "1970-01-01 00:00:00.000000"},
      {-1, 999'999, "1969-12-31 23:59:59.999999"},
      {1709210096, 123'456, "2024-02-29 12:34:56.123456"},
      {951868800, 7, "2000-03-01 00:00:00.000007"},   // 2000 had a 29 February
      {4107542399, 0, "2100-02-28 23:59:59.000000"},  // 2100 has none
      {-2203891200, 0, "1900-03-01 00:00:00.000000"},
      {253402300799, 999'999, "9999-12-31 23:59:59.999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(Timestamp(c.seconds, c.microseconds), c.expected);
}

TEST(AppendTimestamp, LeavesOutWhatDoesNotFitAndKeepsTheTextTerminated) {
  char text[12] = "x";
  std::size_t length = 0;
  EXPECT_FALSE(AppendTimestamp(text, sizeof text, length, 0, 0));
  EXPECT_LT(length, sizeof text);
  EXPECT_EQ(text[length], '\0');
  EXPECT_EQ(std::string(text, length), "1970-01-01 ");
}

TEST(AppendLocalTimestamp, ReadsAsTheRunsOwnTimestamp) {
  const std::string before = LocalTimestamp();
  char text[64];
  std::size_t length = 0;
  ASSERT_TRUE(AppendLocalTimestamp(text, sizeof text, length, LocalUtcOffsetSeconds()));
  const std::string handlers(text, length);
  const std::string after = LocalTimestamp();

  const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})");
  EXPECT_TRUE(std::regex_match(before, form)) << before;
  EXPECT_TRUE(std::regex_match(handlers, form)) << handlers;
  // Taken between the two, it lies between them to the microsecond.
  EXPECT_LE(before, handlers);
  EXPECT_LE(handlers, after);
}

}  // namespace
}  // namespace velmorat
