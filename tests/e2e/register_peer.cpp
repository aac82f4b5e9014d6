/*
 * Cuts the terminal's byte stream into CR-terminated transmissions, keeping what is left over in
 * pending_, which both readers drain first.
 */
#include "tests/e2e/register_peer.h"

#include <chrono>

namespace velmorat::testing {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double SecondsUntil(Clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

}  // namespace

std::optional<std::string> RegisterPeer::ReadTransmission(double seconds) {
  const auto deadline = After(seconds);
  for (;;) {
    // Searched before the clock is checked, so a transmission already buffered is returned even
    // when `seconds` is 0.
    const std::size_t end = pending_.find('\r');
    if (end != std::string::npos) {
      std::string transmission = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      return transmission;
    }
    const double left = SecondsUntil(deadline);
    if (left <= 0) return std::nullopt;
    // Waits only for the time left, so bytes trickling in without a CR do not restart the window.
    pending_ += pty_.Receive(left, 1);
  }
}

std::string RegisterPeer::ReadFor(double seconds) {
  std::string all;
  // Leaves pending_ empty: a partial transmission returned here is gone for ReadTransmission.
  all.swap(pending_);
  return all + pty_.Receive(seconds);
}

}  // namespace velmorat::testing
