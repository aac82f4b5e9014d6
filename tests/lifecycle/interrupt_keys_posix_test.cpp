// Ctrl-C and Ctrl-\ have no effect while a run holds the keys off, and the
// handlers the caller had set are theirs again afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include "lifecycle/interrupt_keys.h"

namespace velmorat {
namespace {

int interruptsSeen = 0;
extern "C" void CountInterrupt(int) { ++interruptsSeen; }

TEST(InterruptKeysOff, KeysHaveNoEffectInsideAndTheirHandlersComeBackAfter) {
  for (const int signal : {SIGINT, SIGQUIT}) {
    struct sigaction counting {
    }, original{};
    counting.sa_handler = CountInterrupt;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(::sigaction(signal, &counting, &original), 0);
    interruptsSeen = 0;
    {
      const InterruptKeysOff keysOff;
      ::raise(signal);
      EXPECT_EQ(interruptsSeen, 0) << signal;
    }
    struct sigaction after {};
    ::sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, &CountInterrupt) << signal;
    ::raise(signal);
    EXPECT_EQ(interruptsSeen, 1) << signal;
    ::sigaction(signal, &original, nullptr);
  }
}

}  // namespace
}  // namespace velmorat
