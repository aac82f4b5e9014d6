/*
 * Turns arrived bytes into a bounded queue with two marks, and turns that state into one read's
 * outcome; each function takes the side by value and gives back the new one.
 */
#include "serial/receive_queue.h"

#include <utility>

namespace velmorat {

ReceiveSide Receive(ReceiveSide side, const std::vector<ReceivedByte>& bytes) {
  for (const ReceivedByte& byte : bytes) {
    // The mark is set before the queue's room is checked, so a damaged byte that is itself lost
    // still counts.
    if (byte.lineError) side.lineError = true;
    // With 510 bytes waiting, 4 more fill the queue to 512 and lose the last 2.
    if (side.queue.size() >= kReceiveQueueSize) {
      side.overflow = true;
    } else {
      side.queue.push_back(byte.value);
    }
  }
  return side;
}

ReceiveSide ReceiveOverrun(ReceiveSide side) {
  side.lineError = true;
  return side;
}

ReadOutcome TakeByte(ReceiveSide side) {
  if (side.lineError) {
    side.lineError = false;
    side.overflow = false;
    return {std::move(side), Problem{failures::kDeviceIoError, {}}};
  }
  if (side.overflow) {
    side.overflow = false;
    return {std::move(side), Problem{failures::kCommunicationBufferOverflow, {}}};
  }
  if (side.queue.empty()) return {std::move(side), std::optional<unsigned char>()};
  const unsigned char oldest = side.queue.front();
  side.queue.pop_front();
  return {std::move(side), std::optional<unsigned char>(oldest)};
}

}  // namespace velmorat
