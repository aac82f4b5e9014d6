// The register's side of the line in end-to-end tests: a pseudo-terminal
// pair whose slave the driver opens as its COM port, read transmission by
// transmission.
#pragma once

#include <optional>
#include <string>

#include "tests/support/pty_pair.h"

namespace velmorat::testing {

class RegisterPeer {
 public:
  // The device path the driver is given.
  const std::string& devicePath() const { return pty_.SlavePath(); }

  // The next transmission, CR included, or nothing when no complete one
  // arrives within `seconds`. Bytes after the CR wait for the next call.
  std::optional<std::string> ReadTransmission(double seconds);

  // Whatever arrives within `seconds` (after what is already buffered).
  std::string ReadFor(double seconds);

  void Send(const std::string& bytes) { pty_.Send(bytes); }

  // Closes the register's side: the driver sees the line hang up.
  void HangUp() { pty_.CloseMaster(); }

 private:
  PtyPair pty_;
  std::string pending_;
};

}  // namespace velmorat::testing
