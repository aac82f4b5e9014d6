// The register's side of the line in end-to-end tests: the master side of
// a pseudo-terminal, raw, whose slave the driver opens as its COM port.
#pragma once

#include <optional>
#include <string>

namespace velmorat::testing {

class RegisterPeer {
 public:
  RegisterPeer();
  RegisterPeer(const RegisterPeer&) = delete;
  RegisterPeer& operator=(const RegisterPeer&) = delete;
  ~RegisterPeer();

  // The device path the driver is given.
  const std::string& devicePath() const { return devicePath_; }

  // The next transmission, CR included, or nothing when no complete one
  // arrives within `seconds`. Bytes after the CR wait for the next call.
  std::optional<std::string> ReadTransmission(double seconds);

  // Whatever arrives within `seconds` (after what is already buffered).
  std::string ReadFor(double seconds);

  void Send(const std::string& bytes);

  // Closes the register's side: the driver sees the line hang up.
  void HangUp();

 private:
  bool ReadSome(double seconds);

  int master_ = -1;
  int slave_ = -1;  // kept open so that the line survives between runs
  std::string devicePath_;
  std::string pending_;
};

}  // namespace velmorat::testing
