// The interrupt keys have no effect on a run (Ctrl-C and Ctrl-\ here,
// Ctrl-C and Ctrl-Break in a Windows console): a person at the till cannot
// cut a run short between the frame and the register's answer.
#pragma once

#include <memory>

namespace velmorat {

// Takes Ctrl-C and Ctrl-\ out of effect for the run and gives them their
// previous settings back when it goes out of scope.
class InterruptKeysOff {
 public:
  InterruptKeysOff();
  InterruptKeysOff(const InterruptKeysOff&) = delete;
  InterruptKeysOff& operator=(const InterruptKeysOff&) = delete;
  ~InterruptKeysOff();

 private:
  // The keys' settings before the run, in the system's own form.
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace velmorat
