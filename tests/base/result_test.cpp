/*
 * Checks that a Result tests true and yields its value on success, and tests false and yields its
 * Problem on failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/base.h"  // the folder's header, so that it is compiled

namespace velmorat {
namespace {

Result<int> Halved(int n) {
  if (n % 2 != 0) return Problem{failures::kIllegalFunctionCall, std::to_string(n) + " is odd"};
  return n / 2;
}

TEST(Result, HoldsEitherTheValueOrTheProblemWithWhatTheSystemSaid) {
  const Result<int> half = Halved(8);
  ASSERT_TRUE(half);
  EXPECT_EQ(*half, 4);

  const Result<int> odd = Halved(7);
  ASSERT_FALSE(odd);
  // The code and message come from the kIllegalFunctionCall constant; only the detail is built by
  // Halved, from its argument.
  EXPECT_EQ(odd.problem().failure.code, 5);
  EXPECT_EQ(odd.problem().failure.message, "Illegal function call");
  EXPECT_EQ(odd.problem().detail, "7 is odd");
}

TEST(Result, CarriesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> held = std::make_unique<int>(3);
  ASSERT_TRUE(held);
  // A unique_ptr can only be moved, so held must stay non-const for this line to compile.
  const std::unique_ptr<int> taken = std::move(*held);
  EXPECT_EQ(*taken, 3);
}

}  // namespace
}  // namespace velmorat
