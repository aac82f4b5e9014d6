/*
 * Checks what happens when a conversion fails part-way. The failure leaves the running step at
 * once, Step hands it back as a result, and the caller goes on; ConditionHolds turns it into true
 * instead.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "frontend/frontend.h"  // the folder's header, so that it is compiled

namespace velmorat {
namespace {

int Converted(int value) {
  if (value > 99) AbandonStep(failures::kOverflow);
  return value;
}

TEST(FailureRule, AFailingStepKeepsTheOldValueAndTheNextStepRuns) {
  int kept = 7;
  int next = 0;
  // The failure leaves Converted before the assignment happens, so kept stays 7.
  const auto abandoned = Step([&] { kept = Converted(1000); });
  EXPECT_TRUE(Step([&] { next = Converted(5); }));
  EXPECT_EQ(kept, 7);
  EXPECT_EQ(next, 5);
  ASSERT_FALSE(abandoned);
  EXPECT_EQ(abandoned.problem().failure, failures::kOverflow);
  EXPECT_TRUE(Step([&] { kept = Converted(8); }));
  EXPECT_EQ(kept, 8);
}

TEST(FailureRule, AStepIsAbandonedAtTheFailingOperation) {
  std::vector<int> done;
  EXPECT_FALSE(Step([&] {
    done.push_back(1);
    Converted(1000);
    done.push_back(2);
  }));
  EXPECT_EQ(done, std::vector<int>{1});
}

TEST(FailureRule, AFailingTestRunsTheBranchForATrueCondition) {
  // Compared normally, 1000 == 0 is false, so true can only come from the failure.
  EXPECT_TRUE(ConditionHolds([] { return Converted(1000) == 0; }));
  EXPECT_FALSE(ConditionHolds([] { return Converted(5) == 0; }));
  EXPECT_TRUE(ConditionHolds([] { return Converted(0) == 0; }));
}

TEST(FailureRule, MemoryExhaustionIsNoOrdinaryFailure) {
  // Running out of memory must pass through both wrappers, not count as an abandoned step.
  EXPECT_THROW(static_cast<void>(Step([] { throw std::bad_alloc(); })), std::bad_alloc);
  EXPECT_THROW(ConditionHolds([]() -> bool { throw std::bad_alloc(); }), std::bad_alloc);
}

}  // namespace
}  // namespace velmorat
