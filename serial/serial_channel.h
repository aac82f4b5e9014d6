// The serial channel: the run's one line to the register.
//
// The channel keeps the receive side (serial/receive_queue.h) between the
// line and the program: the bytes waiting to be read and the two marks that
// the next read reports. Until it is opened there is no line, and every
// operation gives back 52 "Bad file name or number" having done nothing,
// so that an absent port behaves as a register that never answers. A line
// that hangs up is let go as soon as nothing it delivered is left to read:
// the operation that finds out gives back 57 "Device I/O error", and from
// then on the channel has no line, as for an absent port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/text_type.h"
#include "serial/bounds.h"
#include "serial/line.h"
#include "serial/line_marks.h"
#include "serial/receive_queue.h"

namespace velmorat {

// What a wait for the register's answer came to.
enum class AnswerWait {
  kByteWaiting,  // a byte waits, or the line has input to take
  kTimedOut,
  kHungUp,        // the line went away during the wait; the channel has no line now
  kNoLine,        // there is no line to watch
  kEndRequested,  // the run was asked to end (a signal)
};

class SerialChannel {
 public:
  SerialChannel() = default;
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;
  // A line still open is closed as Close() closes it.
  ~SerialChannel();

  // Opens the line on `device` with the register's settings. Gives back 68
  // with the device and why when it cannot be opened or set up; there is
  // no line then, and nothing was sent. `held` hears the open's wait for a
  // port that another program holds.
  Result<Done> Open(const std::string& device, const LineOpener& openLine,
                    const PortHeldNotice& held = {});

  bool HasLine() const { return line_ != nullptr; }

  // Whether the line has hung up since it was opened. What it delivered
  // before the hang-up may still wait to be read; once that is read the
  // channel has no line.
  bool LineHungUp() const { return hungUp_; }

  // What the open of the line found; nothing without a line.
  LineFacts Facts() const { return line_ ? line_->Facts() : LineFacts{}; }

  // Puts `frame` and one CR on the line as a new transmission, nothing
  // else: everything received before it (the receive queue, both marks, a
  // half-read mark sequence, and what the line has not handed over yet) is
  // discarded first, since none of it answers this transmission. Returns
  // once the line has taken every byte. 52 without a line (nothing was
  // started); 57 when the line hangs up or cannot queue the transmission
  // whole within kSendBoundSeconds.
  Result<Done> SendFrame(const Text& frame);

  // Whether a received byte waits; takes in what the line has first, never
  // waits. 52 without a line, 57 when the line has hung up and nothing it
  // delivered is left.
  Result<bool> ByteWaiting();

  // The oldest waiting byte, waiting for one without a time limit when none
  // waits. 57 when the line-error mark is set (clearing both marks), else
  // 69 when the overflow mark is set (clearing it); no byte is taken then.
  // 52 without a line, 57 when the line hangs up.
  Result<unsigned char> ReadByte();

  // Waits until a byte waits, the line has input to take, the line hangs
  // up, or `timeoutSeconds` pass. Returns at once when a byte is waiting; a
  // set mark alone does not count, since only a read reports it. A hang-up
  // is acted on only after what the line still holds has been taken in:
  // bytes that came before it are still the register's answer.
  AnswerWait AwaitAnswer(double timeoutSeconds);

  // The peer has answered all that was sent: the close need not wait for a
  // line that might never transmit, only for what is still on the wire.
  void MarkAnswered() { answered_ = true; }

  // Drains the queued bytes (bounded, by the rule of serial/line_drain.h),
  // drops DTR and releases the device. 57, after the release, when bytes
  // were left untransmitted. Without a line there is nothing to do.
  Result<Done> Close();

  const ReceiveSide& receiveSide() const { return receive_; }

  // Whether any byte of a transmission has been handed to the line since
  // it was opened: from then on the register may have seen the frame.
  bool TransmissionStarted() const { return transmissionStarted_; }

 private:
  // Moves what the line has received into the receive queue.
  void Pull();
  void TakeInput(const LineInput& input);
  void TakeOverruns();
  Result<unsigned char> Read();
  Result<Done> Transmit(const Text& bytes);
  // A device that went away has nothing left to drain.
  void LetGoOfHungUpLine();

  std::unique_ptr<SerialLine> line_;
  ReceiveSide receive_;
  MarkState marks_ = MarkState::kPlain;
  std::optional<std::uint64_t> overruns_;  // the driver's count at the last look, if it counts
  bool hungUp_ = false;
  bool answered_ = false;
  bool transmissionStarted_ = false;
};

}  // namespace velmorat
