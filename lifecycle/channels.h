// The channel table: channels 1 to 255, each free or open. An open channel
// is a device another folder attaches (the serial line takes channel 1); the
// failure record has a writer of its own (lifecycle/failure_record.h).
//
// Operations fail by the failure rule (base/failure.h).
#pragma once

#include <array>
#include <memory>

#include "base/failure.h"
#include "base/text_type.h"

namespace velmorat {

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 255;

// An open channel. Close() releases it; a failure there is reported by
// throwing, after the channel has been released all the same.
class OpenChannel {
 public:
  OpenChannel() = default;
  OpenChannel(const OpenChannel&) = delete;
  OpenChannel& operator=(const OpenChannel&) = delete;
  virtual ~OpenChannel() = default;

  virtual void Close() = 0;
  // Prints one line on a channel open for output: `text`, then the
  // channel's own line end (CR for the serial line).
  virtual void PrintLine(const Text& text) = 0;
};

class ChannelTable {
 public:
  ChannelTable() = default;
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;
  ~ChannelTable();  // closes what is still open, ignoring failures

  // Puts a device on a free channel. Fails with 52 or 55; the device is then
  // dropped without being closed.
  void Attach(int channel, std::unique_ptr<OpenChannel> device);

  // The open channel, or nullptr when it is free.
  OpenChannel* Find(int channel) const;

  // Closes every open channel and frees it. Every channel is closed even when
  // one of them fails; the first failure is then thrown.
  void CloseAllChannels();

  // Closes and frees one channel (nothing when it is free).
  void CloseChannel(int channel);

 private:
  std::array<std::unique_ptr<OpenChannel>, kLastChannel + 1> channels_{};
};

}  // namespace velmorat
