// A pseudo-terminal pair that plays the register's side of the serial line.
//
// The program under test opens SlavePath() as its serial device; the test
// reads what the program sent, and writes the register's answers, on the
// master side. Both sides start raw, so nothing the test writes is echoed or
// translated before the program sets the line up. The pair keeps a slave
// descriptor of its own open, so the terminal lives on while the program
// opens and closes it, and so the test can read back the settings the
// program left (SlaveFd()). Closing the master makes the program's line hang
// up. Both descriptors are close-on-exec from their creation, so that a
// pair made while other threads start children never leaks into them.
//
// Failures of the pair itself throw std::system_error.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace velmorat::testing {

class PtyPair {
 public:
  PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  ~PtyPair();

  const std::string& SlavePath() const { return slavePath_; }
  int SlaveFd() const { return slaveFd_; }
  int MasterFd() const { return masterFd_; }

  // The bytes that arrive on the master side within `seconds`, returning as
  // soon as `enough` of them have arrived. Nothing after CloseMaster().
  std::string Receive(double seconds, std::size_t enough = std::numeric_limits<std::size_t>::max());

  // Writes every byte to the program's side, waiting for room as needed.
  void Send(std::string_view bytes);

  // Closes the master side: the program's line hangs up.
  void CloseMaster();

 private:
  int masterFd_ = -1;
  int slaveFd_ = -1;
  std::string slavePath_;
};

}  // namespace velmorat::testing
