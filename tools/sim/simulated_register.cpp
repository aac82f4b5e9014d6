#include "tools/sim/simulated_register.h"

#include <algorithm>

#include "tools/sim/frame_decoder.h"
#include "tools/sim/report.h"
#include "tools/sim/transmission_splitter.h"

namespace velmorat::sim {

namespace {

constexpr long long kBitsPerByte = 10;

}  // namespace

std::chrono::nanoseconds ByteTime(std::optional<long> baud) {
  if (!baud || *baud <= 0) return std::chrono::nanoseconds(0);
  constexpr long long kNanosecondsPerSecond = 1'000'000'000;
  return std::chrono::nanoseconds((kBitsPerByte * kNanosecondsPerSecond + *baud - 1) / *baud);
}

SimulatedRegister::SimulatedRegister(const SimOptions& options)
    : options_(options), byteTime_(ByteTime(options.baud)) {}

void SimulatedRegister::Take(std::string_view bytes, Instant now) {
  if (bytes.empty()) return;
  // A byte cannot have started on the wire before it was seen, nor before
  // the one ahead of it was through.
  const auto start = std::max(now, inboundFree_);
  const auto arrivedAfter = [&](std::size_t index) {
    return start + byteTime_ * static_cast<long long>(index + 1);
  };
  auto split = SplitTransmissions(waiting_, bytes);
  waiting_ = std::move(split.rest);
  for (std::size_t i = 0; i < split.transmissions.size(); ++i) {
    arrivals_.push_back(Arrival{arrivedAfter(split.ends[i]), std::move(split.transmissions[i])});
  }
  inboundFree_ = arrivedAfter(bytes.size() - 1);
}

void SimulatedRegister::Read(const std::string& transmission, Instant arrived, Due& due) {
  const auto decoded = DecodeTransmission(transmission);
  const auto turn = NextAnswer(options_.script, position_, decoded.ChecksOut());
  position_ = turn.next;
  const auto receipt = Count(tally_, decoded, turn.answer);
  const int number = tally_.transmissions;
  due.lines.push_back(options_.json
                          ? JsonLine(number, decoded, turn.answer, receipt)
                          : JournalLine(number, decoded, turn.answer, receipt, options_.hex));
  due.arrived.push_back(Arrived{number, transmission, decoded.ChecksOut(), turn.answer, arrived});
  if (turn.answer.Silent()) return;
  // The answer starts once its delay is over and the answer before it has
  // gone, and reaches the driver a byte time later (a burst all at once,
  // behind its last byte; a break takes a byte time of its own). Answers
  // leave in the order of their transmissions.
  const auto start =
      std::max(arrived + std::chrono::milliseconds(turn.answer.delayMs), outboundFree_);
  const auto bytes = turn.answer.Bytes();
  const auto wireTimes = static_cast<long long>(bytes.size()) + (turn.answer.lineBreak ? 1 : 0);
  outboundFree_ = start + byteTime_ * wireTimes;
  answers_.push_back(PendingAnswer{outboundFree_, bytes, turn.answer.lineBreak, number});
}

Due SimulatedRegister::Advance(Instant now) {
  Due due;
  while (!Done() && !arrivals_.empty() && arrivals_.front().at <= now) {
    Read(arrivals_.front().transmission, arrivals_.front().at, due);
    arrivals_.pop_front();
  }
  while (!answers_.empty() && answers_.front().at <= now) {
    if (answers_.front().lineBreak) due.breaksBefore.push_back(due.answers.size());
    due.answers += answers_.front().bytes;
    due.answering.insert(due.answering.end(), answers_.front().bytes.size(),
                         answers_.front().number);
    answers_.pop_front();
  }
  return due;
}

std::optional<Instant> SimulatedRegister::NextEvent() const {
  std::optional<Instant> next;
  if (!Done() && !arrivals_.empty()) next = arrivals_.front().at;
  if (!answers_.empty()) next = next ? std::min(*next, answers_.front().at) : answers_.front().at;
  return next;
}

bool SimulatedRegister::Done() const {
  return options_.count && tally_.transmissions >= *options_.count;
}

std::string SimulatedRegister::Summary() const {
  return options_.json ? JsonSummaryLine(tally_) : SummaryLine(tally_);
}

}  // namespace velmorat::sim
