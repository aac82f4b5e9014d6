#include "serial/serial_channel.h"

#include <string>
#include <utility>

namespace velmorat {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr std::string_view kHungUpDetail = "the serial device hung up";

SerialChannel* FindSerialChannel(const ChannelTable& channels) {
  return dynamic_cast<SerialChannel*>(channels.Find(kSerialChannel));
}

SerialChannel& OpenSerialLine(const ChannelTable& channels) {
  SerialChannel* channel = FindSerialChannel(channels);
  if (channel == nullptr) Fail(failures::kBadFileNameOrNumber);
  return *channel;
}

// A device that went away has nothing left to drain: channel 1 is freed so
// that from now on the port behaves as an absent one.
void FreeHungUpLine(ChannelTable& channels) {
  Step([&] { channels.CloseChannel(kSerialChannel); });
}

[[noreturn]] void FailHungUp(ChannelTable& channels) {
  FreeHungUpLine(channels);
  Fail(failures::kDeviceIoError, std::string(kHungUpDetail));
}

}  // namespace

const std::string* PortDevices::Find(int port) const {
  const auto found = byPort.find(port);
  return found == byPort.end() ? nullptr : &found->second;
}

bool IsServedPort(const PortDevices& devices, int port) {
  return port >= 1 && port <= kHighestPort && devices.Find(port) != nullptr;
}

SerialChannel::SerialChannel(int port, std::unique_ptr<SerialLine> line)
    : port_(port), line_(std::move(line)), overruns_(line_->OverrunCount()) {}

void SerialChannel::Close() {
  if (!line_) return;
  const std::size_t untransmitted = line_->Release(frameAccepted_);
  line_.reset();
  hungUp_ = true;
  if (untransmitted > 0) {
    Fail(failures::kDeviceIoError,
         std::to_string(untransmitted) + " bytes had not left the serial line at its close");
  }
}

void SerialChannel::PrintLine(const Text& text) {
  if (hungUp_) Fail(failures::kDeviceIoError, std::string(kHungUpDetail));
  Text bytes = text;
  bytes += kCarriageReturn;
  receive_ = ReceiveSide{};
  marks_ = MarkState::kPlain;
  // Overruns counted so far belong to bytes before this transmission.
  overruns_ = line_->OverrunCount();
  const LineOutput output = line_->Transmit(bytes, kSendBoundSeconds);
  if (output.hungUp) {
    hungUp_ = true;
    Fail(failures::kDeviceIoError, std::string(kHungUpDetail));
  }
  if (output.written < bytes.size()) {
    Fail(failures::kDeviceIoError, "the serial line could not take the frame within " +
                                       std::to_string(static_cast<int>(kSendBoundSeconds)) +
                                       " seconds");
  }
}

void SerialChannel::TakeInput(const LineInput& input) {
  DecodedInput decoded = DecodeMarks(marks_, input.bytes);
  marks_ = decoded.next;
  receive_ = Receive(std::move(receive_), decoded.bytes);
  if (input.hungUp) hungUp_ = true;
}

void SerialChannel::TakeOverruns() {
  if (!overruns_) return;
  const std::optional<std::uint64_t> now = line_->OverrunCount();
  if (now && *now != *overruns_) receive_ = ReceiveOverrun(std::move(receive_));
  overruns_ = now;
}

void SerialChannel::Pull() {
  if (hungUp_) return;
  TakeInput(line_->TakeArrived());
  if (!hungUp_) TakeOverruns();
}

unsigned char SerialChannel::Read() {
  // Bytes already waiting are served first without asking the line: what
  // arrived since came after them, and the next take brings it in order.
  if (receive_.queue.empty()) Pull();
  for (;;) {
    ReadOutcome outcome = TakeByte(std::move(receive_));
    receive_ = std::move(outcome.side);
    if (outcome.failure) Fail(*outcome.failure);
    if (outcome.byte) return *outcome.byte;
    if (hungUp_) Fail(failures::kDeviceIoError, std::string(kHungUpDetail));
    if (line_->AwaitInput(kWaitForever) == LineEvent::kHungUp) hungUp_ = true;
    Pull();
  }
}

LineEvent SerialChannel::AwaitByte(double timeoutSeconds) {
  if (!receive_.queue.empty()) return LineEvent::kReadable;
  if (hungUp_) return LineEvent::kHungUp;
  const LineEvent event = line_->AwaitInput(timeoutSeconds);
  if (event == LineEvent::kHungUp) hungUp_ = true;
  return event;
}

void OpenSerialChannel(ChannelTable& channels, int port, const PortDevices& devices,
                       const LineOpener& openLine) {
  if (!IsServedPort(devices, port)) throw RunEnded{};
  if (channels.Find(kSerialChannel) != nullptr) Fail(failures::kFileAlreadyOpen);
  std::unique_ptr<SerialLine> line = openLine(*devices.Find(port));
  auto channel = std::make_unique<SerialChannel>(port, std::move(line));
  LastStep([&] { channels.Attach(kSerialChannel, std::move(channel)); });
}

void SendFrame(ChannelTable& channels, const Text& frame) {
  SerialChannel& channel = OpenSerialLine(channels);
  try {
    channel.PrintLine(frame);
  } catch (const RunFailure&) {
    if (channel.hungUp()) FreeHungUpLine(channels);
    throw;
  }
}

bool ByteWaiting(ChannelTable& channels) {
  SerialChannel& channel = OpenSerialLine(channels);
  channel.Pull();
  // Bytes that arrived before a hang-up are still the register's answer.
  if (!channel.receiveSide().queue.empty()) return true;
  if (channel.hungUp()) FailHungUp(channels);
  return false;
}

int ReadByte(ChannelTable& channels) {
  SerialChannel& channel = OpenSerialLine(channels);
  try {
    return channel.Read();
  } catch (const RunFailure&) {
    // A mark is reported first; the hang-up frees the line once the bytes
    // received before it have been read.
    if (channel.hungUp() && channel.receiveSide().queue.empty()) FreeHungUpLine(channels);
    throw;
  }
}

AnswerWait AwaitAnswer(ChannelTable& channels, double timeoutSeconds) {
  SerialChannel* channel = FindSerialChannel(channels);
  if (channel == nullptr) return AnswerWait::kNoLine;
  switch (channel->AwaitByte(timeoutSeconds)) {
    case LineEvent::kReadable:
      return AnswerWait::kByteWaiting;
    case LineEvent::kTimedOut:
      return AnswerWait::kTimedOut;
    case LineEvent::kHungUp:
      break;
  }
  FreeHungUpLine(channels);
  return AnswerWait::kHungUp;
}

void MarkFrameAccepted(ChannelTable& channels) {
  if (SerialChannel* channel = FindSerialChannel(channels)) channel->MarkFrameAccepted();
}

}  // namespace velmorat
