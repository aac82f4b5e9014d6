// The register's side of a pseudo-terminal: the subject under measurement
// opens devicePath() as its serial port, the benchmark reads the frame and
// writes the answer on the master side.
//
// The pair keeps a slave descriptor of its own, so that the terminal lives
// on between runs and a subject's close never hangs the master up. Every
// descriptor is close-on-exec from its creation: subjects are started from
// several threads at once, and none may inherit another one's line.
//
// Failures of the pair itself throw std::system_error.
#pragma once

#include <string>

namespace velmorat::bench {

class RegisterPty {
 public:
  RegisterPty();
  RegisterPty(const RegisterPty&) = delete;
  RegisterPty& operator=(const RegisterPty&) = delete;
  ~RegisterPty();

  const std::string& devicePath() const { return devicePath_; }
  int masterFd() const { return masterFd_; }

  // Drops whatever an earlier run left in either direction.
  void Discard();

  // Appends what has arrived to `received` without waiting; returns how
  // many bytes that was.
  std::size_t TakeArrived(std::string& received);

  // Writes one answer byte; it is in the subject's input queue on return.
  void SendByte(unsigned char byte);

 private:
  int masterFd_ = -1;
  int slaveFd_ = -1;
  std::string devicePath_;
};

}  // namespace velmorat::bench
