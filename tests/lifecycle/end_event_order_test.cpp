// An ending event noted on a thread beside the run (Windows' console
// handler) and the run's phase changes, in one order: each event is decided
// by a phase the run was in when the event was noted, never by one it has
// left; an event that found nothing to deliver keeps the run from moving
// on; an event the run decides waits for the run's end, and only then.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lifecycle/end_signals.h"
#include "lifecycle/end_signals_state.h"

namespace velmorat {
namespace {

void Nap() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

std::atomic<int> notedSignal{0};
void Note(int signal) { notedSignal.store(signal); }

DeliveryPhase PhaseOf(const EndSignalsState& state) {
  return static_cast<DeliveryPhase>(state.phase.load());
}

// Gives a thread the time to get as far as it would, were it not held.
void Moment() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(EndEventOrder, AnEventThatFoundNothingToDeliverKeepsTheRunFromDelivering) {
  EndSignalsState state;
  ASSERT_EQ(TakeEndingEvent(state, kConsoleCloseSignal, Note, Nap), EventCourse::kEndByDefault);
  EXPECT_EQ(notedSignal.load(), kConsoleCloseSignal);
  std::atomic<bool> moved{false};
  std::thread run([&] {
    EnterPhaseInOrder(state, DeliveryPhase::kDelivering, Nap);
    moved = true;
  });
  Moment();
  EXPECT_FALSE(moved.load()) << "the run started to deliver after the event chose the default";
  EXPECT_EQ(PhaseOf(state), DeliveryPhase::kNothingToDeliver);
  ReleaseHeldLock(state);  // here the system would have ended the process
  run.join();
  EXPECT_EQ(PhaseOf(state), DeliveryPhase::kDelivering);
}

// The run's step under its own hold (EndingSignalsHeld) changes its phase
// without waiting for itself; an event meanwhile waits, and is decided by
// the phase the step moved on to.
TEST(EndEventOrder, AnEventDuringTheRunsHeldStepTakesThePhaseItMovedOnTo) {
  EndSignalsState state;
  state.phase = static_cast<int>(DeliveryPhase::kDelivering);
  TakeHeldLock(state, HeldBy::kRun, Nap);
  std::atomic<bool> decided{false};
  EventCourse course = EventCourse::kEndByDefault;
  std::thread event([&] {
    course = TakeEndingEvent(state, kLogoffOrShutdownSignal, Note, Nap);
    decided = true;
  });
  Moment();
  EXPECT_FALSE(decided.load()) << "the event was decided amid the run's held step";
  EnterPhaseInOrder(state, DeliveryPhase::kRecordLeft, Nap);
  ReleaseHeldLock(state);
  event.join();
  EXPECT_EQ(course, EventCourse::kRunDecides);
  EXPECT_EQ(state.heldBy.load(), static_cast<int>(HeldBy::kNobody));
}

// The run moves on to deliver just as the event comes: whichever is first,
// the event is decided by what the run owed at that moment.
TEST(EndEventOrder, TheRunStartingToDeliverAsTheEventComes) {
  int byDefault = 0;
  int byTheRun = 0;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    EndSignalsState state;
    std::atomic<int> ready{0};
    std::atomic<bool> moved{false};
    const auto together = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
    };
    std::thread run([&] {
      together();
      EnterPhaseInOrder(state, DeliveryPhase::kDelivering, Nap);
      moved = true;
    });
    together();
    const EventCourse course = TakeEndingEvent(state, kConsoleCloseSignal, Note, Nap);
    if (course == EventCourse::kEndByDefault) {
      ++byDefault;
      EXPECT_EQ(PhaseOf(state), DeliveryPhase::kNothingToDeliver);
      EXPECT_FALSE(moved.load());
      ReleaseHeldLock(state);
    } else {
      ++byTheRun;
      EXPECT_EQ(PhaseOf(state), DeliveryPhase::kDelivering);
    }
    run.join();
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("ended_by_default", byDefault);
  RecordProperty("decided_by_the_run", byTheRun);
}

TEST(EndEventOrder, TheEventWaitsForTheRunsEndAndNeverReturnsFirst) {
  EndSignalsState state;
  std::atomic<int> status{kRunGoingOn};
  std::thread event([&] { status = AwaitRunEnd(state, Nap); });
  Moment();
  EXPECT_EQ(status.load(), kRunGoingOn) << "the wait ended before the run did";
  MarkRunEnded(state, 128 + kConsoleCloseSignal);
  event.join();
  EXPECT_EQ(status.load(), 128 + kConsoleCloseSignal);
}

}  // namespace
}  // namespace velmorat
