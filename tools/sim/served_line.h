// The register's end of the serial line: the master side of a
// pseudo-terminal (the driver opens the slave side as its COM port), or a
// real serial device for a null-modem cable. Both at 9600 8N1, raw, with no
// flow control, so that no byte is translated in either direction. Or the
// telnet socket of a virtual machine's serial port, whose far end is a
// serial line in the guest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmorat::sim {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  int Release();

 private:
  int fd_ = -1;
};

struct ServedLine {
  FileDescriptor io;  // where the simulator reads and answers
  // The slave side, held open so that the line survives between driver runs
  // (the last close of a slave would hang the master up).
  FileDescriptor slave;
  std::string path;     // what the driver opens
  bool telnet = false;  // io is a telnet connection, not a terminal
};

// Both throw std::runtime_error with the reason.
ServedLine OpenPseudoTerminal();
ServedLine OpenSerialDevice(const std::string& path);
// Connects to the Unix-domain socket at `path`, where a virtual machine's
// serial port listens as a telnet server; waits up to `waitMs` for the
// socket to appear and take the connection.
ServedLine ConnectTelnetSocket(const std::string& path, int waitMs);

// Waits (at most `limitMs`) until the driver has taken what was written to
// it, so that an answer is not lost when the simulator ends right after it.
void WaitUntilTaken(const ServedLine& line, int limitMs);

// Writes answer bytes, with a break on the line right before bytes[i] for
// each i of `breaksBefore`; false when the line is gone or, on a
// pseudo-terminal, which carries no break, a break is asked for.
bool WriteAnswers(const ServedLine& line, std::string_view bytes,
                  const std::vector<std::size_t>& breaksBefore);

// A symbolic link to the served device for as long as the object lives. It
// is removed at the end only if it still points to the same device.
class DeviceLink {
 public:
  DeviceLink() = default;
  DeviceLink(const std::string& linkPath, const std::string& target);  // throws
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;
  ~DeviceLink();

 private:
  std::string linkPath_;
  std::string target_;
};

}  // namespace velmorat::sim
