/*
 * Owns the open channels in an array indexed by channel number. Attach() fills a slot, Find()
 * lends a pointer without giving up ownership, and closing empties the slot.
 */
#include "lifecycle/channels.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace velmorat {

namespace {

bool InChannelRange(int channel) { return channel >= kFirstChannel && channel <= kLastChannel; }

// The channel number is the index itself, so slot 0 stays unused.
std::size_t Slot(int channel) { return static_cast<std::size_t>(channel); }

}  // namespace

ChannelTable::~ChannelTable() {
  for (auto& open : channels_) {
    if (!open) continue;
    // An exception leaving a destructor would end the program, and the remaining channels would
    // stay unclosed.
    try {
      open->Close();
    } catch (...) {
      // Nobody is left to hear about it.
    }
    open.reset();
  }
}

void ChannelTable::Attach(int channel, std::unique_ptr<OpenChannel> device) {
  if (!InChannelRange(channel)) Fail(failures::kBadFileNameOrNumber);
  if (channels_[Slot(channel)]) Fail(failures::kFileAlreadyOpen);
  channels_[Slot(channel)] = std::move(device);
}

OpenChannel* ChannelTable::Find(int channel) const {
  return InChannelRange(channel) ? channels_[Slot(channel)].get() : nullptr;
}

void ChannelTable::CloseAllChannels() {
  std::optional<RunFailure> first;
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (!channels_[Slot(channel)]) continue;
    try {
      CloseChannel(channel);
    } catch (const RunFailure& failure) {
      // A copy is kept, since the caught failure ends with its handler while the loop goes on to
      // the other channels.
      if (!first) first = failure;
    }
  }
  if (first) throw *first;
}

void ChannelTable::CloseChannel(int channel) {
  if (!InChannelRange(channel)) Fail(failures::kBadFileNameOrNumber);
  // The channel is free from here on, whatever its close reports.
  const std::unique_ptr<OpenChannel> open = std::move(channels_[Slot(channel)]);
  // The local pointer destroys the device even when Close() throws.
  if (open) open->Close();
}

}  // namespace velmorat
