// The serial channel: the open line to the register, on channel 1 of the
// channel table.
//
// The channel keeps the receive side (serial/receive_queue.h) between the
// line and the program, and offers the line's operations as functions of the
// channel table, so that an operation on a channel that is not open fails
// with 52 like any other. A line that hangs up frees channel 1: the
// operation that finds out fails with 57, and from then on the port behaves
// as an absent one.
//
// Operations fail by the failure rule (base/failure.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/text_type.h"
#include "lifecycle/channels.h"
#include "serial/bounds.h"
#include "serial/line.h"
#include "serial/receive_queue.h"

namespace velmorat {

inline constexpr int kSerialChannel = 1;

// Ports are numbered as the caller writes them: 1 is COM1, 2 is COM2, and
// so on up to COM99.
inline constexpr int kHighestPort = 99;

// The device that stands for each port the driver serves; a port without
// one is not served.
struct PortDevices {
  std::map<int, std::string> byPort;

  // The device of `port`, or nothing.
  const std::string* Find(int port) const;
};

// Whether `port` lies in 1 to kHighestPort and has a device in `devices`.
bool IsServedPort(const PortDevices& devices, int port);

class SerialChannel final : public OpenChannel {
 public:
  SerialChannel(int port, std::unique_ptr<SerialLine> line);

  // Drains the queued bytes (bounded, by the drain rule of
  // serial/line_drain.h), drops DTR and releases the device. Throws 57
  // after the release when bytes were left untransmitted.
  void Close() override;

  // Sends `text` and one CR as a new transmission: everything received
  // before it (the receive queue, both marks, a half-read mark sequence, and
  // what the line has not handed over yet) is discarded first, since none
  // of it answers this transmission. Throws 57 when the line hung up or
  // could not queue it whole within kSendBoundSeconds.
  void PrintLine(const Text& text) override;

  // The register has taken the frame: the close need not wait for a line
  // that might never transmit, only for what is still on the wire.
  void MarkFrameAccepted() { frameAccepted_ = true; }

  int port() const { return port_; }
  bool hungUp() const { return hungUp_; }
  const ReceiveSide& receiveSide() const { return receive_; }

  // Moves what the line has received into the receive queue.
  void Pull();

  // The oldest waiting byte or the failure of a set mark, waiting for a byte
  // when none is waiting. Throws 57 when the line hangs up meanwhile.
  unsigned char Read();

  // Waits until a byte waits in the queue, the line has input to take, the
  // line hangs up, or `timeoutSeconds` pass. Returns at once when a byte is
  // waiting; a set mark alone does not count, since only a read reports it.
  LineEvent AwaitByte(double timeoutSeconds);

 private:
  void TakeInput(const LineInput& input);
  void TakeOverruns();

  int port_;
  std::unique_ptr<SerialLine> line_;
  ReceiveSide receive_;
  MarkState marks_ = MarkState::kPlain;
  std::optional<std::uint64_t> overruns_;  // the driver's count at the last look, if it counts
  bool hungUp_ = false;
  bool frameAccepted_ = false;
};

// Opens the port as channel 1 on the device that `devices` names for it.
// Fails with 55, before the device is touched, when channel 1 is in use, and
// with 68 when the device cannot be opened or set up (`openLine` fails
// then, it never returns nothing); channel 1 stays free then. A port that
// is not served opens nothing and ends the run normally.
void OpenSerialChannel(ChannelTable& channels, int port, const PortDevices& devices,
                       const LineOpener& openLine);

// Puts `frame` and one CR on the line as a new transmission, nothing else.
// Returns once the line has taken every byte. Fails with 52 when channel 1
// is not the open serial line (nothing was started), with 57 when the line
// hangs up or cannot queue the transmission within kSendBoundSeconds.
void SendFrame(ChannelTable& channels, const Text& frame);

// True when a received byte waits; takes in what the line has first, never
// waits. Fails with 52 when channel 1 is not the open serial line, with 57
// when the line hangs up.
bool ByteWaiting(ChannelTable& channels);

// The oldest waiting byte, 0 to 255, waiting for one without a time limit
// when none waits. Fails with 57 when the line-error mark is set (clearing
// both marks), else with 69 when the overflow mark is set (clearing it); no
// byte is taken then. Fails with 52 when channel 1 is not the open serial
// line, with 57 when the line hangs up.
int ReadByte(ChannelTable& channels);

// What a wait for the register's answer came to.
enum class AnswerWait {
  kByteWaiting,  // a byte waits, or the line has input to take
  kTimedOut,
  kHungUp,  // the line went away during the wait; channel 1 is free now
  kNoLine,  // channel 1 is not the open serial line: nothing to watch
};

// Waits until a received byte waits, the line hangs up, or `timeoutSeconds`
// pass. Never fails; with no line to watch it returns kNoLine at once.
AnswerWait AwaitAnswer(ChannelTable& channels, double timeoutSeconds);

// Tells the open serial line, if any, that the register took the frame.
void MarkFrameAccepted(ChannelTable& channels);

}  // namespace velmorat
