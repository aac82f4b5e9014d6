// Standard input read one key at a time, without echo: the system's half of
// the prompt for a key (console.h). Only console/ uses it.
#pragma once

#include <array>
#include <cstddef>

namespace velmorat {

// Echo and line editing off for as long as it lives, the settings before
// given back after. Keeps the settings in place rather than on the heap:
// the prompt may follow the report of exhausted memory.
class SingleKeyInput {
 public:
  SingleKeyInput();
  SingleKeyInput(const SingleKeyInput&) = delete;
  SingleKeyInput& operator=(const SingleKeyInput&) = delete;
  ~SingleKeyInput();

  // Whether single keys can be read: standard input is a terminal that took
  // the settings.
  bool active() const { return active_; }

  // Drops the keys pressed and not yet read.
  void DiscardPressed() const;

  // Waits for one key to go down.
  void AwaitKeyPress() const;

  // Room for the system's own form of the settings before.
  static constexpr std::size_t kSavedRoom = 128;

 private:
  alignas(8) std::array<unsigned char, kSavedRoom> saved_{};
  bool active_ = false;
};

}  // namespace velmorat
