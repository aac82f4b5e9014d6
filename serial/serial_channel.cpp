/*
 * Runs the one serial line from open to close and keeps what it received between the line and the
 * reader. Input passes from the line through the mark decoder into the receive side, and reads
 * take from there. A transmission first resets the receive side, the decoder and the overrun
 * baseline together, so that they speak of the same stretch of input. A hang-up is remembered in
 * its own flag, apart from the line pointer, which lets queued bytes be read before the line is
 * released.
 */
#include "serial/serial_channel.h"

#include <string>
#include <utility>

namespace velmorat {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr std::string_view kHungUpDetail = "the serial device hung up";

Problem NoLine() { return Problem{failures::kBadFileNameOrNumber, {}}; }

Problem HungUp() { return Problem{failures::kDeviceIoError, std::string(kHungUpDetail)}; }

Problem EndRequested() { return Problem{failures::kDeviceIoError, "the run was asked to end"}; }

}  // namespace

// A destructor has nobody to tell, so bytes left untransmitted go unreported here; a caller that
// must know calls Close() itself first.
SerialChannel::~SerialChannel() { static_cast<void>(Close()); }

Result<Done> SerialChannel::Open(const std::string& device, const LineOpener& openLine,
                                 const PortHeldNotice& held) {
  Result<std::unique_ptr<SerialLine>> opened = openLine(device, held);
  if (!opened) return opened.problem();
  line_ = std::move(*opened);
  receive_ = ReceiveSide{};
  marks_ = MarkState::kPlain;
  // The driver's count may not start at zero, so only its change from this value means lost bytes.
  overruns_ = line_->OverrunCount();
  hungUp_ = false;
  answered_ = false;
  transmissionStarted_ = false;
  return Done{};
}

Result<Done> SerialChannel::Close() {
  if (!line_) return Done{};
  Result<Done> released = line_->Release(answered_);
  // The line goes even when the release failed, which makes a second Close() find no line and
  // succeed.
  line_.reset();
  return released;
}

void SerialChannel::LetGoOfHungUpLine() {
  if (!line_) return;
  // The flag for the hang-up stays set, so LineHungUp() still tells why the line is gone.
  static_cast<void>(line_->Release(answered_));
  line_.reset();
}

Result<Done> SerialChannel::Transmit(const Text& bytes) {
  if (hungUp_) return HungUp();
  receive_ = ReceiveSide{};
  marks_ = MarkState::kPlain;
  // Overruns counted so far belong to bytes before this transmission.
  overruns_ = line_->OverrunCount();
  const LineOutput output = line_->Transmit(bytes, kSendBoundSeconds);
  // Noted before any failure is returned: a frame cut short may still have reached the register in
  // part.
  if (output.written > 0) transmissionStarted_ = true;
  if (output.hungUp) {
    hungUp_ = true;
    return HungUp();
  }
  if (output.written < bytes.size() && output.endRequested) return EndRequested();
  if (output.written < bytes.size()) {
    return Problem{failures::kDeviceIoError,
                   "the serial line could not take the frame within " +
                       std::to_string(static_cast<int>(kSendBoundSeconds)) + " seconds"};
  }
  return Done{};
}

Result<Done> SerialChannel::SendFrame(const Text& frame) {
  if (!line_) return NoLine();
  Text bytes = frame;
  bytes += kCarriageReturn;
  Result<Done> sent = Transmit(bytes);
  if (!sent && hungUp_) LetGoOfHungUpLine();
  return sent;
}

void SerialChannel::TakeInput(const LineInput& input) {
  DecodedInput decoded = DecodeMarks(marks_, input.bytes);
  // A mark sequence can be split between two takes; the decoder's state carries its first half
  // over to the next.
  marks_ = decoded.next;
  receive_ = Receive(std::move(receive_), decoded.bytes);
  if (input.hungUp) hungUp_ = true;
}

void SerialChannel::TakeOverruns() {
  if (!overruns_) return;
  const std::optional<std::uint64_t> now = line_->OverrunCount();
  // A rise from 3 to 5 sets one mark, not two. A line that keeps no count is skipped above.
  if (now && *now != *overruns_) receive_ = ReceiveOverrun(std::move(receive_));
  overruns_ = now;
}

void SerialChannel::Pull() {
  if (hungUp_) return;
  TakeInput(line_->TakeArrived());
  if (!hungUp_) TakeOverruns();
}

Result<bool> SerialChannel::ByteWaiting() {
  if (!line_) return NoLine();
  // A mark set by this pull does not make the answer true; only a queued byte does.
  Pull();
  // Bytes that arrived before a hang-up are still the register's answer.
  if (!receive_.queue.empty()) return true;
  if (hungUp_) {
    LetGoOfHungUpLine();
    return HungUp();
  }
  return false;
}

Result<unsigned char> SerialChannel::Read() {
  // Bytes already waiting are served first without asking the line: what
  // arrived since came after them, and the next take brings it in order.
  if (receive_.queue.empty()) Pull();
  for (;;) {
    // The side is moved out and must be put back at once, before any return, or the queue would be
    // lost.
    ReadOutcome outcome = TakeByte(std::move(receive_));
    receive_ = std::move(outcome.side);
    if (!outcome.byte) return outcome.byte.problem();
    if (*outcome.byte) return **outcome.byte;
    if (hungUp_) return HungUp();
    const LineEvent event = line_->AwaitInput(kWaitForever);
    if (event == LineEvent::kEndRequested) return EndRequested();
    if (event == LineEvent::kHungUp) hungUp_ = true;
    Pull();
  }
}

Result<unsigned char> SerialChannel::ReadByte() {
  if (!line_) return NoLine();
  Result<unsigned char> byte = Read();
  // A mark is reported first; the hang-up lets the line go once the bytes
  // received before it have been read.
  if (!byte && hungUp_ && receive_.queue.empty()) LetGoOfHungUpLine();
  return byte;
}

AnswerWait SerialChannel::AwaitAnswer(double timeoutSeconds) {
  if (!line_) return AnswerWait::kNoLine;
  if (!receive_.queue.empty()) return AnswerWait::kByteWaiting;
  if (!hungUp_) {
    const LineEvent event = line_->AwaitInput(timeoutSeconds);
    // The input is left on the line; the next ByteWaiting() or ReadByte() takes it in.
    if (event == LineEvent::kReadable) return AnswerWait::kByteWaiting;
    if (event == LineEvent::kTimedOut) return AnswerWait::kTimedOut;
    if (event == LineEvent::kEndRequested) return AnswerWait::kEndRequested;
    // A line may tell the hang-up before the input that came ahead of it.
    TakeInput(line_->TakeArrived());
    hungUp_ = true;
    if (!receive_.queue.empty()) return AnswerWait::kByteWaiting;
  }
  LetGoOfHungUpLine();
  return AnswerWait::kHungUp;
}

}  // namespace velmorat
